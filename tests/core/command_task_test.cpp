#include "core/command_task.h"
#include "fixtures/call_recorder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <vector>

namespace tolvex {
namespace {

using testing::CommandReply;
using testing::invoke;

// A command shaped like the API commands: reads "token", runs one job that answers by the token.
std::atomic<int> jobs_run{0};

void echo_command(IpcCall call) {
    run_command(std::move(call), [](const ArgReader& args, const AppHandle& app) -> Result<std::string> {
        auto token = args.text("token");
        if (!token)
            return Err(token.error());
        return await_job(app, [token = *token]() -> Result<std::string> {
            ++jobs_run;
            if (token == "throw")
                throw std::runtime_error("job \"failed\"");
            if (token == "throw-nothing")
                throw 7;
            if (token == "error")
                return Err("the job's own error");
            return "\"" + token + "\"";
        });
    });
}

TEST(CommandTask, RepliesOnceWithTheJobsOutcome) {
    AppHandle app(Deployment{}, platform::Paths{});
    struct Case {
        std::optional<std::string> args;
        bool job_runs;
        CommandReply expected;
    };
    const std::vector<Case> cases = {
        {R"({"token": "abc"})", true, {true, "\"abc\"", 1}},
        {R"({"token": "error"})", true, {false, "the job's own error", 1}},
        {R"({"token": 1})",
         false,
         {false, "invalid args `token` for command `echo`: invalid type: integer `1`, expected a string", 1}},
        {std::nullopt,
         false,
         {false,
          "invalid args `token` for command `echo`: command echo expected a value for key token but the IPC "
          "call used a bytes payload",
          1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.value_or("bytes payload"));
        const int before = jobs_run;
        EXPECT_EQ(invoke(echo_command, app, "echo", c.args), c.expected);
        EXPECT_EQ(jobs_run - before, c.job_runs ? 1 : 0);
    }
}

TEST(CommandTask, AJobThatThrowsGivesTheJoinFailureTextAndLaterCallsWork) {
    AppHandle app(Deployment{}, platform::Paths{});
    struct Case {
        const char* args;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {R"({"token": "throw"})", R"(task \d+ panicked with message "job \\"failed\\"")"},
        {R"({"token": "throw-nothing"})", R"(task \d+ panicked)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        CommandReply reply = invoke(echo_command, app, "echo", c.args);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.count, 1);
        EXPECT_TRUE(std::regex_match(reply.text, std::regex(c.pattern))) << reply.text;
    }
    EXPECT_EQ(invoke(echo_command, app, "echo", R"({"token": "again"})"),
              (CommandReply{true, "\"again\"", 1}));
}

TEST(CommandTask, CallsRunAtTheSameTime) {
    AppHandle app(Deployment{}, platform::Paths{});
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> waiting{0};
    std::vector<std::future<Result<std::string>>> replies;
    for (int i = 0; i < 2; ++i) {
        auto done = std::make_shared<std::promise<Result<std::string>>>();
        replies.push_back(done->get_future());
        run_command(IpcCall{"wait", nlohmann::json::object(), app,
                            [done](Result<std::string> r) { done->set_value(std::move(r)); }},
                    [&, gate](const ArgReader&, const AppHandle& handle) -> Result<std::string> {
                        return await_job(handle, [&, gate]() -> Result<std::string> {
                            if (++waiting == 2)
                                release.set_value();
                            gate.wait();
                            return std::string("null");
                        });
                    });
    }
    for (auto& r : replies) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the first call blocked the second";
        EXPECT_EQ(*r.get(), "null");
    }
    app.runtime().wait_idle();
}

} // namespace
} // namespace tolvex
