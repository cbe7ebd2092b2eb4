#pragma once
// A shell over the headless toolkit with window main on the check page, for the shell's tests:
// calls go in as the page's messages, and what the page got back is read from the window.

#include "fixtures/probe_web_files.h"
#include "fixtures/recording_launcher.h"
#include "shell/bridge.h"
#include "shell/headless/headless_toolkit.h"
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace tolvex::shell::testing {

using tolvex::testing::RecordingLauncher;

inline const MessageSource kMainPage{"main", "tolvex://localhost/index.html", true};

class HeadlessShell {
public:
    // `handler` answers the program's own commands; the standard facilities are in place.
    explicit HeadlessShell(CommandHandler handler = nullptr, platform::Paths paths = {})
        : app(Deployment{}, std::move(paths)), context(generated_context(probe_web_files())) {
        app.set_launcher(launcher);
        shell = Shell::create(app, context, toolkit, std::move(handler));
        add_standard_facilities(*shell);
        EXPECT_TRUE(
            shell->build_window(shell->window_builder(*context.window("main")).value(), "/tmp/profile").ok());
    }

    const HeadlessToolkit::Window& main_window() { return *toolkit.window("main"); }

    // Every message delivered to window main as the text of its delivery script.
    std::vector<std::string> delivered_texts() {
        std::vector<std::string> out;
        for (const auto& script : main_window().delivered) {
            const auto open = script.find('(');
            out.push_back(script.substr(open + 1, script.rfind(')') - open - 1));
        }
        return out;
    }

    // Every message delivered to window main, decoded from its delivery script.
    std::vector<nlohmann::json> delivered() {
        std::vector<nlohmann::json> out;
        for (const auto& text : delivered_texts())
            out.push_back(nlohmann::json::parse(text));
        return out;
    }

    // The text of the reply to the call with this id (empty when none arrives in time).
    std::string reply_text(std::uint64_t id,
                           std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
        std::string reply;
        toolkit.pump_until(
            [&] {
                for (const auto& text : delivered_texts())
                    if (nlohmann::json::parse(text).value("id", std::uint64_t(0)) == id)
                        reply = text;
                return !reply.empty();
            },
            wait);
        return reply;
    }

    // Sends one message that carries this id and answers its reply (null when none arrives).
    nlohmann::json send(std::uint64_t id, const std::string& text, const MessageSource& source = kMainPage,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
        toolkit.simulate_ipc(source, text);
        const std::string reply = reply_text(id, wait);
        return reply.empty() ? nlohmann::json() : nlohmann::json::parse(reply);
    }

    std::uint64_t next_id() { return next_id_++; }

    // Sends one call and answers its reply (null when none arrives).
    nlohmann::json call(const std::string& cmd, nlohmann::json args = nlohmann::json::object(),
                        const MessageSource& source = kMainPage,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
        const std::uint64_t id = next_id();
        return send(id, nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump(), source, wait);
    }

    HeadlessToolkit toolkit;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    AppHandle app;
    AppContext context;
    std::shared_ptr<Shell> shell;

private:
    std::uint64_t next_id_ = 1;
};

} // namespace tolvex::shell::testing
