#pragma once
// What the engine-control tests share: an app handle whose folders all lie in a fresh
// temporary folder, the stand-in engine as the program's engine, shortened waits, and readers
// for the debug log and the engine log.

#include "base/logging.h"
#include "core/app_handle.h"
#include "engine/process.h"
#include "engine/waits.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_shell.h"
#include "fixtures/scoped_env.h"
#include "fixtures/standin_engine/standin.h"
#include "fixtures/temp_dir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::testing {

inline platform::Paths paths_in(const TempDir& dir) {
    platform::Paths paths;
    paths.app_data = dir / "appdata";
    paths.temp = dir / "temp";
    paths.machine_temp = dir / "temp";
    paths.local_app_data = dir / "local";
    paths.desktop = dir / "desktop";
    paths.exe_dir = std::filesystem::path(TOLVEX_STANDIN_ENGINE).parent_path();
    std::filesystem::create_directories(paths.machine_temp);
    return paths;
}

// Every fixed wait runs at a tenth of its length; tests that wait for an event pass a sleeper
// of their own.
inline void tenth_of_the_time(std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d / 10);
}

// Sleeps until `done` holds, for at most the wait's full length (or `cap` when given: the
// machine may be loaded, and an event that is sure to come may take longer than the wait).
inline engine::Sleeper until(std::function<bool()> done,
                             std::optional<std::chrono::milliseconds> cap = std::nullopt) {
    return [done = std::move(done), cap](std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + cap.value_or(d);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : app_(Deployment{}, paths_in(dir_)) {
        app_.set_shell(shell_);
        engine::set_sleeper(tenth_of_the_time);
    }

    ~EngineTest() override {
        // Leave no engine behind, whatever the test did.
        if (const auto pid = engine::parse_pid(read_file(engine::pid_file_path(app_.paths()))))
            if (const auto image = platform::process_image(*pid);
                image && std::filesystem::path(image->executable).filename() == "sing-box")
                ::kill(static_cast<pid_t>(*pid), SIGKILL);
        engine::set_sleeper(nullptr);
    }

    const platform::Paths& paths() const { return app_.paths(); }

    // The test's folders with the program installed in "program": the stand-in engine beside
    // it and, unless told otherwise, the build's rule-set among its resources.
    platform::Paths installed_program(bool with_ruleset = true) const {
        platform::Paths installed = paths();
        installed.exe_dir = dir_ / "program";
        installed.resources = installed.exe_dir / "resources";
        std::filesystem::create_directories(installed.exe_dir);
        std::filesystem::copy_file(TOLVEX_STANDIN_ENGINE, installed.exe_dir / "sing-box");
        if (with_ruleset) {
            std::filesystem::create_directories(installed.resources);
            std::filesystem::copy_file(TOLVEX_RULESET_RESOURCE, installed.resources / "geoip-ru.srs");
        }
        return installed;
    }

    // The messages of the debug log, without their time stamps.
    std::vector<std::string> debug_lines() const {
        std::vector<std::string> lines;
        std::string text = read_file(engine::debug_log_path(paths()));
        std::size_t start = 0;
        while (start < text.size()) {
            const auto end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            lines.push_back(line.size() > 11 ? line.substr(11) : line);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    bool debug_has(const std::string& line) const {
        const auto lines = debug_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::string engine_log() const { return read_file(engine::engine_log_path(paths())); }

    // The program's "config.json", one the stand-in accepts, logging where the engine log is.
    std::filesystem::path write_config(const nlohmann::json& standin = nullptr) const {
        nlohmann::json config = {
            {"log", {{"level", "info"}, {"output", engine::engine_log_path(paths()).string()}}}};
        if (!standin.is_null())
            config["standin"] = standin;
        const auto path = engine::config_path(app_);
        write_file(path.value(), config.dump(2));
        return path.value();
    }

    // Waits until the stand-in has set up its signal handling and written its first line.
    bool wait_for_started_engine() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (engine_log().find(standin::kStartedLine) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::optional<platform::Pid> pid_in_file() const {
        return engine::parse_pid(read_file(engine::pid_file_path(paths())));
    }

    TempDir dir_;
    std::shared_ptr<RecordingShell> shell_ = std::make_shared<RecordingShell>();
    AppHandle app_;
};

} // namespace tolvex::testing
