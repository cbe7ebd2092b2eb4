#pragma once
// Invokes one asynchronous command the way the dispatcher does and waits for its reply.

#include "shell/ipc.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tolvex::testing {

struct CommandReply {
    bool ok = false;
    std::string text; // the JSON text of the value, or the error text
    int count = 0;    // how many replies the call sent in all

    bool operator==(const CommandReply& other) const = default;
};

inline void PrintTo(const CommandReply& reply, std::ostream* out) {
    *out << (reply.ok ? "ok " : "error ") << reply.text << " (" << reply.count << " replies)";
}

// Runs `command` with the call and waits until the command's task and job have ended.
// `args`: the argument object as JSON text, or nothing for a bytes payload.
template <class Command>
CommandReply invoke(Command command, const AppHandle& app, const std::string& name,
                    std::optional<std::string> args) {
    struct Shared {
        std::promise<CommandReply> first;
        std::atomic<int> count{0};
    };
    auto shared = std::make_shared<Shared>();
    IpcCall call{
        name, args ? std::optional(nlohmann::json::parse(*args)) : std::nullopt, app,
        [shared](Result<std::string> reply) {
            if (shared->count.fetch_add(1) == 0)
                shared->first.set_value(CommandReply{reply.ok(), reply.ok() ? *reply : reply.error(), 0});
        }};
    auto future = shared->first.get_future();
    command(std::move(call));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << name << " sent no reply";
        return {};
    }
    app.runtime().wait_idle();
    CommandReply reply = future.get();
    reply.count = shared->count.load();
    return reply;
}

} // namespace tolvex::testing
