#pragma once
// The certificates the operating system trusts to identify TLS servers. Any thread.

#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

// Each trusted root in DER form (Windows: the ROOT store's certificates that are valid now and
// may identify servers); nothing where the TLS library's own default is the system's store
// (Linux: the system bundle).
std::optional<std::vector<std::string>> system_root_certificates();

} // namespace tolvex::platform
