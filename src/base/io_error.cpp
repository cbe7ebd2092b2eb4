#include "base/io_error.h"

#include "base/text.h"

namespace tolvex {

std::string os_error_text(int code, std::string_view system_message) {
    return std::string(system_message) + " (os error " + std::to_string(code) + ")";
}

std::string io_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category() ||
        dynamic_cast<const OsErrorCategory*>(&ec.category()))
        return os_error_text(ec.value(), text::trim_white_space(ec.message()));
    return ec.message();
}

} // namespace tolvex
