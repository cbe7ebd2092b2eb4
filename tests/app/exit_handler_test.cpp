#include "app/exit_handler.h"
#include "engine/state.h"
#include "fixtures/engine_state.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace tolvex {
namespace {

using engine::SingBoxState;
using testing::read_file;
using testing::write_file;

TEST(ExitHandler, RemembersARunningTunnelAndStopsTheEngine) {
    struct Case {
        const char* name;
        engine::SingBoxSnapshot state;
        bool poisoned;
        const char* before; // the record before the exit; nullptr: none
        const char* after;  // nullptr: none
        bool stopped;
    };
    const std::vector<Case> cases = {
        {"connected with every choice",
         {.running = true,
          .last_url = "U",
          .last_bypass_ru = false,
          .last_excluded_apps = {"torrent.exe"},
          .last_excluded_domains = {"a", "b"},
          .last_relay_host = "relay"},
         false,
         nullptr,
         R"({"bypass_ru":false,"excluded_apps":["torrent.exe"],"excluded_domains":["a","b"],)"
         R"("preferred_relay_host":"relay","url":"U"})",
         true},
        {"connected without exclusions",
         {.running = true, .last_url = "U"},
         false,
         "old",
         R"({"bypass_ru":true,"excluded_apps":[],"excluded_domains":[],"url":"U"})",
         true},
        {"disconnected deletes the record",
         {.last_url = "U", .last_excluded_domains = {"a"}},
         false,
         "old",
         nullptr,
         false},
        {"running without a URL leaves the record", {.running = true}, false, "old", "old", true},
        {"a start in flight is stopped too",
         {.connecting = true, .last_url = "U"},
         false,
         "old",
         nullptr,
         true},
        {"poisoned state: no record, stop anyway",
         {.running = true, .last_url = "U"},
         true,
         "old",
         nullptr,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        platform::Paths paths;
        paths.app_data = dir.path();
        AppHandle app(Deployment{}, paths);
        app.manage(testing::engine_state(c.state));
        if (c.poisoned) {
            try {
                auto lock = app.state<SingBoxState>().lock();
                throw std::runtime_error("a worker failed holding the state");
            } catch (const std::runtime_error&) {
            }
        }
        if (c.before)
            write_file(dir / "vpn_restore", c.before);

        int stops = 0;
        bool closed = false;
        bool closed_before_stop = false;
        bool record_written_before_stop = false;
        on_run_event(app, {.close_starts = [&] { closed = true; },
                           .stop_engine =
                               [&](const AppHandle&) {
                                   ++stops;
                                   closed_before_stop = closed;
                                   record_written_before_stop =
                                       std::filesystem::exists(dir / "vpn_restore") == (c.after != nullptr);
                               }});

        if (c.after) {
            EXPECT_EQ(read_file(dir / "vpn_restore"), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir / "vpn_restore"));
        }
        EXPECT_EQ(stops, c.stopped ? 1 : 0);
        EXPECT_TRUE(closed) << "engine starts stay open after the exit";
        if (c.stopped) {
            EXPECT_TRUE(record_written_before_stop);
            EXPECT_TRUE(closed_before_stop);
        }
    }
}

TEST(ExitHandler, TheLockIsFreeWhileTheEngineStops) {
    testing::TempDir dir;
    platform::Paths paths;
    paths.app_data = dir.path();
    AppHandle app(Deployment{}, paths);
    app.manage(testing::engine_state({.running = true, .last_url = "U"}));
    bool lock_free = false;
    on_run_event(
        app,
        {.close_starts = [] {},
         .stop_engine = [&](const AppHandle& a) { lock_free = a.state<SingBoxState>().lock().has_value(); }});
    EXPECT_TRUE(lock_free);
}

} // namespace
} // namespace tolvex
