#pragma once
// Display texts of file and process errors, wherever such an error becomes an error text for the
// web interface: an operating-system error reads "<the system's message> (os error N)", any other
// error its own message.

#include <string>
#include <system_error>

namespace tolvex {

std::string io_error_text(const std::error_code& ec);

} // namespace tolvex
