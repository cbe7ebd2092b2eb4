#include "engine/reconnect.h"
#include "engine/state.h"
#include "fixtures/recording_shell.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using Entry = testing::RecordingShell::Entry;

// A worker's launch gives its reconnect up when an exception ends the worker, in the way the
// launch asks (the sleep's logs and shows the tray, the restore's only tells the web interface),
// and leaves a worker that ends by itself alone.
TEST(LaunchReconnectWorker, AnExceptionGivesTheReconnectUpAsTheLaunchAsks) {
    struct Case {
        const char* name;
        bool throws;
        bool logs;
        bool update_tray;
        std::vector<Entry> entries;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases{
        {"a worker that ends by itself", false, true, true, {}, {}},
        {"logged and the tray shown off",
         true,
         true,
         true,
         {{"tray", "false"}, {"vpn-reset-after-sleep", "null"}},
         {"boom"}},
        {"only the web interface told", true, false, false, {{"vpn-reset-after-sleep", "null"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shell = std::make_shared<testing::RecordingShell>();
        AppHandle app(Deployment{}, platform::Paths{});
        app.set_shell(shell);
        app.manage(SingBoxState{});
        // Another connect under way beside the worker's own, which a given-up reconnect leaves.
        (*app.state<SingBoxState>().lock())->begin_reconnect();
        const auto own = (*app.state<SingBoxState>().lock())->begin_reconnect();

        auto ended = std::make_shared<std::promise<void>>();
        auto logged = std::make_shared<std::vector<std::string>>();
        WorkerLaunch how;
        if (c.logs)
            how.log_failure = [logged](const std::string& what) { logged->push_back(what); };
        how.update_tray = c.update_tray;
        const bool throws = c.throws;
        auto future = ended->get_future();
        ASSERT_TRUE(launch_reconnect_worker(
                        app,
                        [ended, throws, own](SingBoxState::Attempt& attempt) {
                            attempt = own;
                            if (throws)
                                throw std::runtime_error("boom");
                            ended->set_value();
                        },
                        std::move(how))
                        .ok());

        if (c.throws)
            ASSERT_TRUE(shell->wait_for_entries(c.entries.size(), 20s));
        else
            ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(shell->entries(), c.entries);
        EXPECT_EQ(*logged, c.logged);
        EXPECT_EQ((*app.state<SingBoxState>().lock())->under_way(own), !c.throws);
        EXPECT_TRUE((*app.state<SingBoxState>().lock())->connecting());
    }
}

} // namespace
} // namespace tolvex::engine
