#pragma once
// The operating system's own text for its error codes. Pure lookups, any thread.

#include <optional>
#include <string>
#include <system_error>

namespace tolvex::platform {

// The code of an error that the operating system raised (Linux: errno values of the system and
// generic categories; Windows: Win32 codes of the system category), or nothing for others.
std::optional<int> os_error_code(const std::error_code& ec);

// The system's message for an operating-system error code, trailing white space removed.
std::string os_error_message(int code);

} // namespace tolvex::platform
