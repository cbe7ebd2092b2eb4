#pragma once
// Display texts of file and process errors, wherever such an error becomes an error text for the
// web interface: an operating-system error reads "<the system's message> (os error N)", any other
// error its own message. Pure functions, any thread.

#include <string>
#include <string_view>
#include <system_error>

namespace tolvex {

// The one spelling of an operating-system error: "<message> (os error N)".
std::string os_error_text(int code, std::string_view system_message);

// A category of operating-system error codes beside the standard library's system and generic
// ones; its message for a code is the system's own. The Windows layer names Windows error codes
// so (FormatMessageW, as UTF-8), where the standard library gives the C runtime's errno values
// and ANSI code-page texts.
class OsErrorCategory : public std::error_category {};

// An error of the system or generic category, or of an OsErrorCategory, as os_error_text with
// the category's message for the code; any other error as its own message.
std::string io_error_text(const std::error_code& ec);

} // namespace tolvex
