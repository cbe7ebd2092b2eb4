#include "engine/state.h"

namespace tolvex::singbox {

std::string vpn_status_json(const VpnStatus& status) {
    return std::string("{\"running\":") + (status.running ? "true" : "false") +
           ",\"connecting\":" + (status.connecting ? "true" : "false") + "}";
}

} // namespace tolvex::singbox
