#include "platform/os_error.h"

#include <cstring>

namespace tolvex::platform {

std::optional<int> os_error_code(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return ec.value();
    return std::nullopt;
}

std::string os_error_message(int code) {
    char buf[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buf, sizeof buf);
    std::string message = text ? text : "";
    while (!message.empty() && std::strchr(" \t\r\n", message.back()))
        message.pop_back();
    return message;
}

} // namespace tolvex::platform
