/*
 * Tests the geoip-ru.srs rule-set in the app's data folder. ensure_ruleset seeds it from the
 * build's resources when it is missing or under 1024 bytes. download_ruleset fetches it from the
 * deployment's download host, checks its size and SRS signature, and swaps it in through a
 * temporary file. The refresh loop and start_ruleset_refresh_once repeat downloads while an engine
 * process lives. RulesetTest points the app at a FakeService and at the build's resources.
 * RefreshTest starts and kills an engine process to end the loop, and an injected sleeper records
 * waits instead of sleeping.
 */
#include "engine/engine_fixture.h"
#include "engine/ruleset.h"
#include "fixtures/fake_service.h"
#include "fixtures/file_size_limit.h"
#include "fixtures/planted_link.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;
using testing::LogCapture;
using testing::read_file;
using testing::write_file;

// The result is exactly size bytes, starting with SRS. valid_body('c', 1024) is the smallest body
// the check accepts, while valid_body('d', 500) carries the signature but is too short. size must
// be at least 3 for the subtraction to stay in range.
std::string valid_body(char fill, std::size_t size = 2048) {
    return "SRS" + std::string(size - 3, fill);
}

class RulesetTest : public testing::EngineTest {
protected:
    // The base fixture's paths are copied before app_ is rebuilt, so only the resources folder and
    // the download host change.
    RulesetTest() {
        platform::Paths paths = app_.paths();
        // The build's resources folder, where it wrote geoip-ru.srs.
        paths.resources = std::filesystem::path(TOLVEX_RULESET_RESOURCE).parent_path();
        Deployment deployment;
        deployment.download_host = service_.host();
        app_ = AppHandle(deployment, paths);
    }

    std::filesystem::path file() const { return app_.paths().app_data / "geoip-ru.srs"; }

    // What lies beside the rule-set: a temporary file left behind shows here.
    std::vector<std::string> leftovers() const {
        // Every download case expects this list to be empty, whether the download succeeded or
        // failed.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(app_.paths().app_data))
            if (entry.path() != file())
                names.push_back(entry.path().filename().string());
        return names;
    }

    FakeService service_;
};

// A nullopt problem means the seeded copy is one the download check would also accept.
TEST_F(RulesetTest, TheBuildsResourcePassesTheValidityCheck) {
    EXPECT_EQ(ruleset_body_problem(read_file(TOLVEX_RULESET_RESOURCE)), std::nullopt);
}

// The size threshold is checked at 1023 and 1024 bytes: 1024 bytes of x are kept even without the
// SRS signature, because seeding checks only size. The Info log line appears only when a copy is
// made.
TEST_F(RulesetTest, EnsureSeedsAMissingOrTooSmallFile) {
    const std::string installed = read_file(TOLVEX_RULESET_RESOURCE);
    struct Case {
        const char* name;
        std::optional<std::string> present;
        bool copied;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, true},
        {"1023 bytes", std::string(1023, 'x'), true},
        {"1024 bytes stay, whatever they hold", std::string(1024, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing in place, before it optionally writes a file of its own.
        std::filesystem::remove(file());
        if (c.present)
            write_file(file(), *c.present);
        const LogCapture log;
        const auto path = ensure_ruleset(app_);
        ASSERT_TRUE(path.ok()) << path.error();
        EXPECT_EQ(*path, file());
        EXPECT_EQ(read_file(file()), c.copied ? installed : *c.present);
        const std::string line = "geoip-ru.srs скопирован из бандла → \"" + file().string() + "\"";
        EXPECT_EQ(log.has(logging::Level::Info, logging::kSingboxTarget, line), c.copied);
    }
}

// The resources folder does not exist, so the copy fails and the OS error text is carried into the
// message.
TEST_F(RulesetTest, EnsureWithoutTheInstalledCopyFails) {
    platform::Paths paths = app_.paths();
    paths.resources = dir_ / "program" / "resources";
    const auto path = ensure_ruleset(AppHandle(Deployment{}, paths));
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(),
              "Не удалось скопировать rule-set из бандла: No such file or directory (os error 2)");
}

// A new valid body replaces the file and yields true; an identical body yields false and leaves
// the write time untouched. A refused body's message gives its size and whether the signature
// matched. An error status names the URL and the code. A body over net::kMaxBodyBytes fails while
// it is read, rather than being cut short.
TEST_F(RulesetTest, DownloadReplacesTheFileOnlyWithAValidNewRuleset) {
    const std::string present = valid_body('a');
    const std::string url = service_.url("/rulesets/geoip-ru.srs");
    struct Case {
        const char* name;
        testing::FakeReply reply;
        std::optional<bool> replaced; // nothing: the error below
        std::string error;
    };
    const std::vector<Case> cases{
        {"new rule-set", {.body = valid_body('b')}, true, ""},
        {"same rule-set", {.body = present}, false, ""},
        {"exactly 1024 bytes", {.body = valid_body('c', 1024)}, true, ""},
        {"too small", {.body = valid_body('d', 500)}, std::nullopt, "invalid .srs (size=500, magic_ok=true)"},
        {"empty", {.body = ""}, std::nullopt, "invalid .srs (size=0, magic_ok=false)"},
        {"short", {.body = "SR"}, std::nullopt, "invalid .srs (size=2, magic_ok=false)"},
        {"wrong signature",
         {.body = std::string(4096, 'x')},
         std::nullopt,
         "invalid .srs (size=4096, magic_ok=false)"},
        {"error status",
         {.status = 503, .body = valid_body('e')},
         std::nullopt,
         "download: " + url + ": status code 503"},
        // A cut body would pass the check and install a broken rule-set: it is refused.
        {"over 10 MiB", {.body = valid_body('f', net::kMaxBodyBytes + 1)}, std::nullopt, "read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewriting the present file resets each case, and the write time taken just after it is
        // the baseline for the check below.
        write_file(file(), present);
        const auto before = std::filesystem::last_write_time(file());
        service_.once("GET", "/rulesets/geoip-ru.srs", c.reply);
        const auto outcome = download_ruleset(app_);
        if (c.replaced) {
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(*outcome, *c.replaced);
            EXPECT_EQ(read_file(file()), c.reply.body);
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_TRUE(outcome.error().starts_with(c.error)) << outcome.error();
            EXPECT_EQ(read_file(file()), present);
        }
        // This covers both false (same rule-set) and nullopt (refused): neither may touch the
        // file.
        if (c.replaced != true) {
            EXPECT_EQ(std::filesystem::last_write_time(file()), before);
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
    // Confirms the path the download asks for.
    EXPECT_EQ(service_.requests().back().target, "/rulesets/geoip-ru.srs");
}

// Where an answer came from is the server's word: an error names it by its head only.
TEST_F(RulesetTest, ARedirectToALongAddressIsNamedByItsHead) {
    const std::string target = "/x/" + std::string(10'000, 'a');
    // The redirect is followed, and its target has no reply set, so it ends in 404. The error
    // names that URL cut to 512 characters plus an ellipsis, keeping the whole message under 1000
    // characters.
    service_.once("GET", "/rulesets/geoip-ru.srs", {.status = 302, .headers = {{"Location", target}}});
    const auto outcome = download_ruleset(app_);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with("download: " + service_.url(target).substr(0, 512) +
                                            "…: status code 404"))
        << outcome.error().substr(0, 600);
    EXPECT_LT(outcome.error().size(), 1000u);
}

// The unreachable host fails before any temporary file exists. The 1024-byte size limit fails the
// 2048-byte temporary write partway through. A directory in the rule-set's place makes the final
// rename fail. Each time, the old file stays and nothing is left behind.
TEST_F(RulesetTest, DownloadFailuresBeforeAndAfterTheTemporaryFile) {
    {
        SCOPED_TRACE("download host unreachable");
        testing::RefusingPort refused;
        Deployment deployment;
        deployment.download_host = refused.host();
        const auto outcome = download_ruleset(AppHandle(deployment, app_.paths()));
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(
            outcome.error().starts_with("download: https://" + refused.host() + "/rulesets/geoip-ru.srs: "))
            << outcome.error();
    }
    service_.on("GET", "/rulesets/geoip-ru.srs", {.body = valid_body('n')});
    write_file(file(), valid_body('o'));
    {
        SCOPED_TRACE("the disk fills up while the temporary file is written");
        // Declared outside the inner scope, so the size limit ends before the file is read and
        // listed below.
        Result<bool> outcome = false;
        {
            const testing::FileSizeLimit full(1024);
            outcome = download_ruleset(app_);
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "write tmp: File too large (os error 27)");
        EXPECT_EQ(read_file(file()), valid_body('o'));
        EXPECT_EQ(leftovers(), std::vector<std::string>()) << "a failed write removes what it wrote";
    }
    {
        SCOPED_TRACE("rename over the rule-set fails");
        std::filesystem::remove(file());
        // A non-empty directory at the rule-set's path, which a file cannot be renamed over.
        std::filesystem::create_directories(file() / "occupied");
        const auto outcome = download_ruleset(app_);
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.error().starts_with("rename: ")) << outcome.error();
        EXPECT_EQ(leftovers(), std::vector<std::string>()) << "the temporary file goes too";
    }
}

// The rule-set is replaced whole, through a new file: a link in its place is replaced, never
// written through, by the seeding and by the refresh alike; nor is a link to a file big enough to
// pass for one ever taken as the rule-set.
TEST_F(RulesetTest, WritesThroughNoLinkInTheRulesetsPlace) {
    service_.on("GET", "/rulesets/geoip-ru.srs", {.body = valid_body('n')});
    const std::string installed = read_file(TOLVEX_RULESET_RESOURCE);
    struct Case {
        const char* name;
        std::function<Result<std::filesystem::path>()> write;
        std::string written;
    };
    const std::vector<Case> cases{
        {"seeding", [this] { return ensure_ruleset(app_); }, installed},
        {"refresh",
         [this]() -> Result<std::filesystem::path> {
             const auto replaced = download_ruleset(app_);
             return replaced.ok() ? Result<std::filesystem::path>(file()) : Err(replaced.error());
         },
         valid_body('n')},
    };
    for (const auto& c : cases)
        for (const auto kind : testing::kLinkKinds)
            for (const std::string& theirs : {std::string("too small to be a rule-set"), valid_body('v')}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::string(link_kind_name(kind)) + ", to " +
                             std::to_string(theirs.size()) + " bytes");
                const testing::Victim victim(dir_ / "victim", theirs);
                ASSERT_TRUE(plant_link(kind, file(), victim));
                const auto written = c.write();
                ASSERT_TRUE(written.ok()) << written.error();
                EXPECT_TRUE(victim.untouched());
                EXPECT_TRUE(testing::is_own_plain_file(file()));
                EXPECT_EQ(read_file(file()), c.written);
            }
}

// Sleeps recorded by length; a hook runs at each, so a test can end the engine at a chosen one.
class RecordedWaits {
public:
    explicit RecordedWaits(std::function<void(std::size_t index)> hook = nullptr) : hook_(std::move(hook)) {}

    Sleeper sleeper() {
        // The index is taken under the lock with the push, so concurrent sleeps get distinct,
        // ordered indexes. The hook runs outside the lock, so it can block, for example while
        // end_engine waits for the process to die. No real sleep happens.
        return [this](std::chrono::milliseconds d) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex_);
                index = waits_.size();
                waits_.push_back(d);
            }
            if (hook_)
                hook_(index);
        };
    }
    // Returns a copy taken under the lock, safe to compare while other threads still record.
    std::vector<std::chrono::milliseconds> waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    std::function<void(std::size_t)> hook_;
    mutable std::mutex mutex_;
    std::vector<std::chrono::milliseconds> waits_;
};

class RefreshTest : public RulesetTest {
protected:
    // An engine for the loop to watch: the stand-in, named by the process-id file.
    void start_engine() {
        // Set before platform_start, so the start's own waits are shortened. Tests install their
        // recording sleeper only after this returns.
        set_sleeper(testing::tenth_of_the_time);
        const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
        ASSERT_TRUE(started.ok()) << started.error();
    }
    // Kills the engine named in the process-id file, then polls every 5 ms until the process is
    // gone, so the loop's next check sees no engine. With no id in the file it does nothing.
    void end_engine() {
        if (const auto pid = pid_in_file()) {
            ::kill(static_cast<pid_t>(*pid), SIGKILL);
            while (platform::process_alive(*pid))
                std::this_thread::sleep_for(5ms);
        }
    }
};

// Indexes run 0 (30 s), 1 to 1440 (60 s, one day of minutes), 1441 (30 s), then 1442 (60 s), where
// the hook kills the engine and the loop returns. Both 502 failures are logged as a warning and
// the loop carries on, giving two requests and two warnings.
TEST_F(RefreshTest, RefreshesThirtySecondsAfterTheStartAndThenDaily) {
    start_engine();
    service_.on("GET", "/rulesets/geoip-ru.srs", {.status = 502});
    const LogCapture log;
    // Downloads happen after the waits 0 and 1441; the engine ends at the wait after the second.
    RecordedWaits waits([&](std::size_t index) {
        if (index == 1442)
            end_engine();
    });
    // Installed after start_engine, which sets its own sleeper.
    set_sleeper(waits.sleeper());
    geoip_refresh_loop(app_);

    std::vector<std::chrono::milliseconds> expected{30s};
    expected.insert(expected.end(), 1440, 60s);
    expected.push_back(30s);
    expected.push_back(60s);
    EXPECT_EQ(waits.waits(), expected);
    EXPECT_EQ(service_.requests().size(), 2u);
    const std::string warning = "geoip-ru.srs обновить не удалось (не критично): download: " +
                                service_.url("/rulesets/geoip-ru.srs") + ": status code 502";
    const auto messages = log.messages(logging::kSingboxTarget);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 2);
}

// Killing the engine at index 1 ends the loop after one successful download, which replaced the
// file and logged at Info.
TEST_F(RefreshTest, ReplacedRulesetIsLoggedAndTheLoopEndsWithTheEngine) {
    start_engine();
    service_.on("GET", "/rulesets/geoip-ru.srs", {.body = valid_body('z')});
    const LogCapture log;
    RecordedWaits waits([&](std::size_t index) {
        if (index == 1)
            end_engine();
    });
    set_sleeper(waits.sleeper());
    geoip_refresh_loop(app_);
    EXPECT_EQ(waits.waits(), (std::vector<std::chrono::milliseconds>{30s, 60s}));
    EXPECT_EQ(read_file(file()), valid_body('z'));
    EXPECT_TRUE(log.has(logging::Level::Info, logging::kSingboxTarget, "geoip-ru.srs обновлён с CDN"));
}

// With no engine, each started thread sleeps once and ends without downloading, so the counter
// matches the round. A later call then starts a fresh thread. The polling allows up to 4000 × 5
// ms, that is 20 s.
TEST_F(RefreshTest, WithoutAnEngineNothingIsDownloadedAndTheNextStartRunsANewThread) {
    int threads = 0;
    std::mutex mutex;
    set_sleeper([&](std::chrono::milliseconds) {
        std::lock_guard lock(mutex);
        ++threads;
    });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        start_ruleset_refresh_once(app_);
        for (int i = 0; i < 4000 && ruleset_refresh_running(); ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(ruleset_refresh_running());
        std::lock_guard lock(mutex);
        EXPECT_EQ(threads, round);
    }
    EXPECT_TRUE(service_.requests().empty());
}

// The first thread blocks in its sleep until released. While it runs, further starts return false
// and no second thread reaches the sleeper, so waiting stays 1.
TEST_F(RefreshTest, AStartWhileOneRunsStartsNoOther) {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    set_sleeper([&](std::chrono::milliseconds) {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    EXPECT_TRUE(start_ruleset_refresh_once(app_));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return waiting == 1; }));
    }
    // A thread is started, or not, before the call returns.
    EXPECT_FALSE(start_ruleset_refresh_once(app_));
    EXPECT_FALSE(start_ruleset_refresh_once(app_));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(waiting, 1);
        EXPECT_TRUE(ruleset_refresh_running());
        // Set under the lock, and the notify follows, so the blocked thread's predicate sees it.
        // With no engine, the thread then ends.
        release = true;
    }
    changed.notify_all();
    for (int i = 0; i < 4000 && ruleset_refresh_running(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(ruleset_refresh_running());
}

} // namespace
} // namespace tolvex::engine
