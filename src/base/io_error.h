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

// An error of the system or generic category as os_error_text with the system's message (the
// standard library's text for the code); any other error as its own message.
std::string io_error_text(const std::error_code& ec);

} // namespace tolvex
