#pragma once
// Injected waits, network probe and start for the reconnect workers: every wait and start is
// recorded, the probe answers as the test says.

#include "engine/reconnect.h"

#include <chrono>
#include <functional>
#include <vector>

namespace tolvex::testing {

struct FakeReconnect {
    std::vector<std::chrono::milliseconds> waits;
    std::vector<engine::StartRequest> starts;
    std::function<bool(int probe)> network = [](int) { return false; };
    engine::StartOutcome outcome;
    int probes = 0;

    engine::ReconnectDeps deps() {
        return {
            [this](std::chrono::milliseconds d) { waits.push_back(d); },
            [this] { return network(++probes); },
            [this](const AppHandle&, const engine::StartRequest& r) {
                starts.push_back(r);
                return outcome;
            },
        };
    }
};

} // namespace tolvex::testing
