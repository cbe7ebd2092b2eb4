#include "platform/certificates.h"

namespace tolvex::platform {

// The TLS library reads the system bundle itself.
std::optional<std::vector<std::string>> system_root_certificates() {
    return std::nullopt;
}

} // namespace tolvex::platform
