#include "base/io_error.h"

#include "platform/os_error.h"

namespace tolvex {

std::string io_error_text(const std::error_code& ec) {
    if (auto code = platform::os_error_code(ec))
        return platform::os_error_message(*code) + " (os error " + std::to_string(*code) + ")";
    return ec.message();
}

} // namespace tolvex
