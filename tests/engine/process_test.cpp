#include "engine/engine_fixture.h"
#include "engine/process.h"
#include "fixtures/eventually.h"
#include "platform/fs.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace tolvex::engine {
namespace {

using namespace std::chrono_literals;
using testing::EngineTest;
namespace standin = testing::standin;

// A live process that is not the engine: /bin/sleep.
class ForeignProcess {
public:
    ForeignProcess() {
        char arg0[] = "sleep", arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        EXPECT_EQ(posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    }
    ~ForeignProcess() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    platform::Pid pid() const { return static_cast<platform::Pid>(pid_); }
    bool alive() const { return ::kill(pid_, 0) == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
};

class ProcessTest : public EngineTest {
protected:
    // Each fixed wait ends as soon as the engine named by the file has ended.
    void wait_for_engine_end(std::optional<std::chrono::milliseconds> cap = std::nullopt) {
        set_sleeper(testing::until(
            [this] {
                const auto pid = pid_in_file();
                return pid && !platform::process_alive(*pid);
            },
            cap));
    }

    // The stop of an engine that ignores the break: its graceful checks pass at once, as nothing
    // will end meanwhile, and the forced ones last until the killed engine is gone. `on_wait` sees
    // each wait first.
    void stop_waits_for_break_ignoring(platform::Pid pid, std::function<void()> on_wait = {}) {
        auto waits = std::make_shared<int>(0);
        set_sleeper([pid, waits, on_wait = std::move(on_wait)](std::chrono::milliseconds d) {
            if (on_wait)
                on_wait();
            if (++*waits > kGracefulChecks)
                testing::until([pid] { return !platform::process_alive(pid); })(d);
        });
    }
};

TEST_F(ProcessTest, StartsStopsGracefullyAndForgetsTheEngine) {
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_TRUE(started.ok()) << started.error();
    const auto pid = pid_in_file();
    ASSERT_TRUE(pid);
    const std::string id = std::to_string(*pid);
    EXPECT_TRUE(read_pid_alive(app_));
    EXPECT_EQ(testing::read_file(pid_file_path(paths())), id); // digits only, no line end

    ASSERT_TRUE(wait_for_started_engine());
    set_sleeper(testing::until([&] { return !platform::process_alive(*pid); }));
    platform_stop(app_);
    EXPECT_FALSE(platform::process_alive(*pid));
    EXPECT_FALSE(std::filesystem::exists(pid_file_path(paths())));
    EXPECT_FALSE(read_pid_alive(app_));
    EXPECT_NE(engine_log().find(standin::kStoppedLine), std::string::npos) << engine_log();

    const auto lines = debug_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "=== platform_start ===");
    EXPECT_TRUE(debug_has("platform_start: sing-box spawned PID=" + id));
    EXPECT_TRUE(debug_has("platform_start: OK, PID=" + id + " alive after 1.5s"));
    EXPECT_TRUE(debug_has("=== platform_stop: pid_file='" + id + "' ==="));
    EXPECT_TRUE(debug_has("send_ctrl_break: pid=" + id + " sent=true"));
    EXPECT_TRUE(debug_has("platform_stop: graceful exit OK — skipping adapter reset"));
    EXPECT_FALSE(debug_has("platform_stop: graceful failed — force-killing"));
    // The graceful path leaves the adapters alone: the only scan is the one before the start.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.starts_with("reset_wintun_adapter: found"); }),
        1);
}

TEST_F(ProcessTest, EngineThatIgnoresTheBreakIsKilledAndAdaptersReset) {
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config({{"ignore_break", true}}));
    ASSERT_TRUE(started.ok()) << started.error();
    const auto pid = pid_in_file();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(wait_for_started_engine());

    stop_waits_for_break_ignoring(*pid);
    platform_stop(app_);
    EXPECT_FALSE(platform::process_alive(*pid));
    const auto lines = debug_lines();
    const auto after =
        std::find(lines.begin(), lines.end(), "send_ctrl_break: pid=" + std::to_string(*pid) + " sent=true");
    ASSERT_NE(after, lines.end());
    const std::vector<std::string> tail(after + 1,
                                        after + 1 + std::min<std::ptrdiff_t>(6, lines.end() - after - 1));
    ASSERT_EQ(tail.size(), 6u);
    EXPECT_EQ(tail[0], "send_ctrl_break: timeout — process still alive after 4s");
    EXPECT_EQ(tail[1], "platform_stop: graceful failed — force-killing");
    EXPECT_EQ(tail[2], "platform_stop: process gone after force-kill");
    EXPECT_EQ(tail[3], "platform_stop: running reset_wintun_adapter (force-kill fallback)");
    EXPECT_TRUE(tail[4].starts_with("reset_wintun_adapter: sysfs returned "));
    EXPECT_EQ(tail[5], "reset_wintun_adapter: found 0 wintun device(s): []");
}

TEST_F(ProcessTest, CrashAtOnceReportsTheHeadOfTheEngineLog) {
    const std::string two_lines = standin::crash_line(1) + "\n" + standin::crash_line(2) + "\n";
    std::string long_log;
    for (int i = 1; long_log.size() < 700; ++i)
        long_log += standin::crash_line(i) + "\n";
    struct Case {
        const char* name;
        nlohmann::json knobs;
        std::string excerpt;
    };
    const std::vector<Case> cases{
        {"two lines", {{"crash_lines", 2}}, two_lines},
        {"cut at 600 bytes on a character boundary",
         {{"crash_text", long_log}},
         long_log.substr(0, (static_cast<unsigned char>(long_log[600]) & 0xC0) == 0x80 ? 599 : 600)},
    };
    // The long log must really put byte 600 inside a two-byte letter.
    ASSERT_EQ(static_cast<unsigned char>(long_log[600]) & 0xC0, 0x80);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(debug_log_path(paths()));
        wait_for_engine_end(10s);
        const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config(c.knobs));
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "sing-box упал сразу после запуска:\n" + c.excerpt);
        std::string joined = c.excerpt;
        for (auto pos = joined.find('\n'); pos != std::string::npos; pos = joined.find('\n', pos))
            joined.replace(pos, 1, " | ");
        EXPECT_TRUE(debug_has("platform_start: CRASHED immediately: " + joined));
        // The process-id file still names the dead engine.
        EXPECT_TRUE(pid_in_file());
        EXPECT_FALSE(read_pid_alive(app_));
    }
}

TEST_F(ProcessTest, CrashLogThatIsNotUtf8GivesAnEmptyExcerpt) {
    testing::ScopedEnv env;
    env.set(standin::kCrashTextEnv, "\xff\xfe broken\n");
    wait_for_engine_end(10s);
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "sing-box упал сразу после запуска:\n");
    EXPECT_TRUE(debug_has("platform_start: CRASHED immediately: "));
}

TEST_F(ProcessTest, EngineThatCannotParseItsConfigurationExitsWithAFatalLine) {
    wait_for_engine_end(10s);
    const auto config = dir_ / "broken.json";
    testing::write_file(config, "{ not json");
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, config);
    ASSERT_FALSE(started.ok());
    EXPECT_TRUE(
        started.error().starts_with("sing-box упал сразу после запуска:\nFATAL[0000] decode config at "))
        << started.error();
}

TEST_F(ProcessTest, StartFailuresBeforeTheEngineRuns) {
    {
        SCOPED_TRACE("no such executable");
        const auto started = platform_start(app_, dir_ / "missing" / "sing-box", write_config());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "Не удалось запустить sing-box: No such file or directory (os error 2)");
        EXPECT_FALSE(pid_in_file());
    }
    {
        SCOPED_TRACE("engine log cannot be created");
        // A folder that is not empty where the log belongs: neither opened nor removed.
        std::filesystem::remove(engine_log_path(paths()));
        std::filesystem::create_directories(engine_log_path(paths()) / "occupied");
        const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "Is a directory (os error 21)");
        EXPECT_FALSE(pid_in_file());
        std::filesystem::remove_all(engine_log_path(paths()));
    }
    {
        SCOPED_TRACE("the folder of the engine's files cannot be made");
        platform::Paths paths = app_.paths();
        paths.machine_temp = dir_ / "no-such-folder" / "tolvex-0";
        AppHandle app(Deployment{}, paths);
        const auto started = platform_start(app, TOLVEX_STANDIN_ENGINE, write_config());
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
    }
}

TEST_F(ProcessTest, EngineIsEndedWhenItsProcessIdCannotBeRecorded) {
    // A folder where the process-id file belongs: neither removed nor written.
    std::filesystem::create_directories(pid_file_path(paths()) / "occupied");
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Is a directory (os error 21)");
    const auto lines = debug_lines();
    const auto spawned = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("platform_start: sing-box spawned PID=");
    });
    ASSERT_NE(spawned, lines.end());
    const auto pid = parse_pid(spawned->substr(std::string("platform_start: sing-box spawned PID=").size()));
    ASSERT_TRUE(pid);
    for (int i = 0; i < 1000 && platform::process_alive(*pid); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(platform::process_alive(*pid));
    EXPECT_EQ(engine_log().find(standin::kStartedLine), std::string::npos) << "the engine ran unrecorded";
}

// Every live process that runs our engine with the configuration, found by a walk over the
// system's processes.
std::vector<platform::Pid> engines_running(const std::filesystem::path& config) {
    const EngineIdentity ours{std::filesystem::canonical(TOLVEX_STANDIN_ENGINE).string(), config.string()};
    std::vector<platform::Pid> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto pid = parse_pid(it->path().filename().string());
        if (!pid || !platform::process_alive(*pid))
            continue;
        if (const auto image = platform::process_image(*pid);
            image && is_our_engine(*image, ours, platform::PathStyle::Posix))
            found.push_back(*pid);
    }
    return found;
}

// Ends, when it goes, every engine that runs the configuration, recorded or not.
class EnginesEndedAtExit {
public:
    explicit EnginesEndedAtExit(std::filesystem::path config) : config_(std::move(config)) {}
    ~EnginesEndedAtExit() {
        for (const auto pid : engines_running(config_))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

private:
    std::filesystem::path config_;
};

// Runs `program` in a child process of the test; how that child ended (its wait status). A death
// test will not do: its child's pipe to the test would go on to the engine, and the test would
// wait for the engine's end.
int run_as_program(const std::function<void()>& program) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        program();
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The processes that this process started and that still exist.
std::vector<platform::Pid> own_children() {
    std::vector<platform::Pid> children;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto pid = parse_pid(it->path().filename().string());
        const std::string stat = pid ? testing::read_file(it->path() / "stat") : std::string();
        // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
        const auto name_end = stat.rfind(')');
        std::istringstream after_name(name_end == std::string::npos ? std::string()
                                                                    : stat.substr(name_end + 1));
        std::string state, parent;
        if (after_name >> state >> parent && parent == self)
            children.push_back(*pid);
    }
    return children;
}

// A program killed at the moment its engine starts (by the engine itself, as soon as it runs)
// leaves no engine that nothing records: the engine runs only once the process-id file names it,
// and the next start finds it there and stops it before it starts its own.
TEST_F(ProcessTest, AProgramKilledAsItsEngineStartsLeavesTheEngineRecorded) {
    const auto config = write_config({{"kill_parent", true}});
    const EnginesEndedAtExit cleanup(config);
    const int status = run_as_program([&] {
        // The program's time stamps once its engine's process exists: each waits until that
        // process either runs the engine (which then ends the program) or is seen waiting as a
        // copy of the program, not the engine yet. So the program gets no further after the
        // spawn before its engine has run, unless the engine waits for it.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        app_.set_clock([this, self] {
            for (const auto child : own_children()) {
                testing::eventually([&] {
                    const auto image = platform::process_image(child);
                    return (image && image->executable == self) ||
                           engine_log().find(standin::kStartedLine) != std::string::npos;
                });
            }
            return std::chrono::system_clock::now();
        });
        (void)platform_start(app_, TOLVEX_STANDIN_ENGINE, config);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program was not killed";
    ASSERT_TRUE(wait_for_started_engine());
    const auto left = pid_in_file();
    EXPECT_EQ(engines_running(config), std::vector<platform::Pid>{left.value_or(0)})
        << "an engine runs that the process-id file does not name";

    // The next start of the program.
    ASSERT_TRUE(left);
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(
        debug_has("platform_start: PID=" + std::to_string(*left) + " still runs — stopping it first"));
    const auto now = pid_in_file();
    ASSERT_TRUE(now);
    EXPECT_NE(*now, *left);
    EXPECT_EQ(engines_running(config), std::vector<platform::Pid>{*now});
}

// The process-id file is the only record of the engine: it stays while the stop waits for the
// engine to end, so that a program killed in that wait leaves the engine to the next stop or
// start, and it goes once the end is seen.
TEST_F(ProcessTest, TheRecordStaysUntilTheEngineIsSeenToEnd) {
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config({{"ignore_break", true}}));
    ASSERT_TRUE(started.ok()) << started.error();
    const auto pid = pid_in_file();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(wait_for_started_engine());
    int waits = 0;
    int recorded = 0;
    stop_waits_for_break_ignoring(*pid, [&] {
        ++waits;
        recorded += pid_in_file() == pid ? 1 : 0;
    });
    platform_stop(app_);
    EXPECT_EQ(recorded, waits) << "recorded through every wait of the stop";
    EXPECT_GE(waits, kGracefulChecks);
    EXPECT_FALSE(platform::process_alive(*pid));
    EXPECT_FALSE(std::filesystem::exists(pid_file_path(paths())));
}

// A stop forgets only the engine it stopped: a start that recorded its own engine while the stop
// waited keeps that record.
TEST_F(ProcessTest, AStopKeepsTheRecordOfANewerStart) {
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_TRUE(started.ok()) << started.error();
    const auto pid = pid_in_file();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(wait_for_started_engine());
    ForeignProcess newer;
    bool rewritten = false;
    set_sleeper([&](std::chrono::milliseconds d) {
        if (!std::exchange(rewritten, true)) {
            ASSERT_TRUE(
                platform::write_file_atomically(pid_file_path(paths()), std::to_string(newer.pid())).ok());
        }
        testing::until([&] { return !platform::process_alive(*pid); })(d);
    });
    platform_stop(app_);
    EXPECT_FALSE(platform::process_alive(*pid));
    EXPECT_EQ(pid_in_file(), newer.pid());
}

// Closing is for the rest of the process, so the check runs in a child of its own.// Closing is for the rest
// of the process, so the check runs in a child of its own.
TEST_F(ProcessTest, NoEngineStartsOnceStartsAreClosed) {
    EXPECT_EXIT(
        {
            close_engine_starts();
            const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
            const bool refused = !started.ok() && started.error() == kEngineStartsClosed;
            const bool spawned = std::filesystem::exists(pid_file_path(paths()));
            std::_Exit(refused && !spawned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ProcessTest, StopSignalsOnlyTheEngine) {
    ForeignProcess foreign;
    struct Case {
        const char* name;
        std::string file;
        std::string first_line;
        std::string reason; // the line before the fallback reset; empty for none
    };
    const std::string own = std::to_string(platform::current_pid());
    const std::string other = std::to_string(foreign.pid());
    const std::vector<Case> cases{
        {"letters", "abc", "=== platform_stop: pid_file='abc' ===", ""},
        {"blanks around digits", " " + other + "\r\n", "=== platform_stop: pid_file='" + other + "' ===",
         "platform_stop: PID=" + other + " is not a running sing-box process — not signalled"},
        {"this program itself", own, "=== platform_stop: pid_file='" + own + "' ===",
         "platform_stop: PID=" + own + " is not a running sing-box process — not signalled"},
        {"zero", "0", "=== platform_stop: pid_file='0' ===",
         "platform_stop: PID=0 is not a running sing-box process — not signalled"},
        {"too large for 32 bits", "4294967296", "=== platform_stop: pid_file='4294967296' ===", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(debug_log_path(paths()));
        testing::write_file(pid_file_path(paths()), c.file);
        EXPECT_FALSE(read_pid_alive(app_));
        platform_stop(app_);
        EXPECT_FALSE(std::filesystem::exists(pid_file_path(paths())));
        EXPECT_TRUE(foreign.alive());
        const auto lines = debug_lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.first_line);
        std::size_t next = 1;
        if (!c.reason.empty()) {
            EXPECT_EQ(lines[next++], c.reason);
        }
        EXPECT_EQ(lines[next], "platform_stop: running reset_wintun_adapter (force-kill fallback)");
        for (const auto& line : lines)
            EXPECT_FALSE(line.starts_with("send_ctrl_break")) << line;
    }
}

// The engine's file name is not enough: a copy of the engine elsewhere on the disk, and the
// engine binary running another configuration, are neither adopted nor signalled.
TEST_F(ProcessTest, OnlyTheEngineBinaryRunningOurConfigurationIsTheEngine) {
    const auto elsewhere = dir_ / "elsewhere" / "sing-box";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::copy_file(TOLVEX_STANDIN_ENGINE, elsewhere);
    const auto ours = config_path(app_);
    ASSERT_TRUE(ours.ok()) << ours.error();
    const auto other = dir_ / "other.json";
    for (const auto& config : {*ours, other})
        testing::write_file(config,
                            nlohmann::json{{"log", {{"output", (dir_ / "other.log").string()}}}}.dump());
    struct Case {
        const char* name;
        std::filesystem::path exe;
        std::filesystem::path config;
    };
    const std::vector<Case> cases{
        {"the engine's name elsewhere on the disk", elsewhere, *ours},
        {"the engine binary with another configuration", TOLVEX_STANDIN_ENGINE, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spawned =
            platform::spawn_in_new_group(c.exe, {"run", "-c", c.config.string()}, dir_ / "other.log");
        ASSERT_TRUE(spawned.ok()) << spawned.error;
        testing::write_file(pid_file_path(paths()), std::to_string(spawned.pid));
        EXPECT_FALSE(read_pid_alive(app_));
        std::filesystem::remove(debug_log_path(paths()));
        platform_stop(app_);
        EXPECT_TRUE(platform::process_alive(spawned.pid));
        for (const auto& line : debug_lines())
            EXPECT_FALSE(line.starts_with("send_ctrl_break")) << line;
        ::kill(static_cast<pid_t>(spawned.pid), SIGKILL);
        for (int i = 0; i < 1000 && platform::process_alive(spawned.pid); ++i)
            std::this_thread::sleep_for(10ms);
    }
}

TEST_F(ProcessTest, StopWithoutAProcessIdFile) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
    };
    const std::vector<Case> cases{
        {"no file", std::nullopt},
        {"blank file", " \n"},
        {"a file longer than any process id with blanks", std::string(64, ' ') + "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(debug_log_path(paths()));
        if (c.file)
            testing::write_file(pid_file_path(paths()), *c.file);
        platform_stop(app_);
        const auto lines = debug_lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "=== platform_stop: pid_file='' ===");
        EXPECT_EQ(lines[1], "platform_stop: no PID file, running reset_wintun_adapter anyway");
        EXPECT_TRUE(lines[2].starts_with("reset_wintun_adapter: sysfs returned "));
        // A file that names no process stays.
        EXPECT_EQ(std::filesystem::exists(pid_file_path(paths())), c.file.has_value());
    }
}

TEST_F(ProcessTest, ProcessIdFileIsReadTrimmed) {
    const auto started = platform_start(app_, TOLVEX_STANDIN_ENGINE, write_config());
    ASSERT_TRUE(started.ok()) << started.error();
    const auto pid = pid_in_file();
    ASSERT_TRUE(pid);
    // Only a few bytes are read: an engine's id behind more blanks than that is no id.
    testing::write_file(pid_file_path(paths()), std::string(64, ' ') + std::to_string(*pid));
    EXPECT_FALSE(read_pid_alive(app_));
    testing::write_file(pid_file_path(paths()), " " + std::to_string(*pid) + "\r\n");
    EXPECT_TRUE(read_pid_alive(app_));
    ASSERT_TRUE(wait_for_started_engine());
    set_sleeper(testing::until([&] { return !platform::process_alive(*pid); }));
    platform_stop(app_);
    EXPECT_TRUE(debug_has("=== platform_stop: pid_file='" + std::to_string(*pid) + "' ==="));
    EXPECT_FALSE(platform::process_alive(*pid));
}

TEST(IsOurEngine, TheEngineBinaryRunningOurConfiguration) {
    const EngineIdentity linux_engine{"/opt/tolvex/sing-box", "/home/u/.config/net.tolvex.vpn/config.json"};
    const EngineIdentity windows_engine{"C:\\Program Files\\Tolvex\\sing-box.exe", ""};
    using Args = std::optional<std::vector<std::string>>;
    const auto run = [](std::string exe, std::string config) {
        return Args{{std::move(exe), "run", "-c", std::move(config)}};
    };
    struct Case {
        const char* name;
        platform::ProcessImage image;
        const EngineIdentity& ours;
        platform::PathStyle style;
        bool ours_it_is;
    };
    const std::string config = linux_engine.config;
    const std::vector<Case> cases = {
        {"our binary with our configuration",
         {"/opt/tolvex/sing-box", run("/opt/tolvex/sing-box", config)},
         linux_engine,
         platform::PathStyle::Posix,
         true},
        {"started by a relative name",
         {"/opt/tolvex/sing-box", run("./sing-box", config)},
         linux_engine,
         platform::PathStyle::Posix,
         true},
        {"the engine's name elsewhere",
         {"/tmp/x/sing-box", run("/tmp/x/sing-box", config)},
         linux_engine,
         platform::PathStyle::Posix,
         false},
        {"the path in another letter case",
         {"/opt/Tolvex/sing-box", run("/opt/Tolvex/sing-box", config)},
         linux_engine,
         platform::PathStyle::Posix,
         false},
        {"another configuration",
         {"/opt/tolvex/sing-box", run("/opt/tolvex/sing-box", "/tmp/config.json")},
         linux_engine,
         platform::PathStyle::Posix,
         false},
        {"no configuration",
         {"/opt/tolvex/sing-box", Args{{"/opt/tolvex/sing-box", "run"}}},
         linux_engine,
         platform::PathStyle::Posix,
         false},
        {"our configuration not after -c",
         {"/opt/tolvex/sing-box", Args{{"/opt/tolvex/sing-box", config, "-c"}}},
         linux_engine,
         platform::PathStyle::Posix,
         false},
        {"Windows compares without letter case, either slash",
         {"c:/program files/tolvex/SING-BOX.EXE", std::nullopt},
         windows_engine,
         platform::PathStyle::Windows,
         true},
        {"Windows, the engine's name elsewhere",
         {"C:\\Users\\u\\Downloads\\sing-box.exe", std::nullopt},
         windows_engine,
         platform::PathStyle::Windows,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_our_engine(c.image, c.ours, c.style), c.ours_it_is);
    }
}

TEST(ParsePid, UnsignedThirtyTwoBitDecimal) {
    struct Case {
        const char* text;
        std::optional<platform::Pid> pid;
    };
    const std::array cases{
        Case{"1234", 1234u},
        Case{"+1234", 1234u},
        Case{"0", 0u},
        Case{"4294967295", 4294967295u},
        Case{"4294967296", std::nullopt},
        Case{"-1", std::nullopt},
        Case{"12a", std::nullopt},
        Case{"", std::nullopt},
        Case{"1 2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_pid(c.text), c.pid);
    }
}

TEST(FindSingboxBinary, NextToTheProgramThenTheDeveloperFolder) {
    testing::TempDir dir;
    const auto program = dir / "program";
    const auto dev = dir / "dev";
    testing::write_file(dev / "binaries" / "sing-box", "x");
    std::filesystem::create_directories(program);
    struct Case {
        const char* name;
        bool next_to_program;
        std::string dev_dir;
        std::optional<std::filesystem::path> found;
    };
    const std::vector<Case> cases{
        {"next to the program wins", true, dev.string(), program / "sing-box"},
        {"developer folder", false, dev.string(), dev / "binaries" / "sing-box"},
        {"release build names no developer folder", false, "", std::nullopt},
        {"a relative developer folder is never searched", false, "dev", std::nullopt},
    };
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(program / "sing-box");
        if (c.next_to_program)
            testing::write_file(program / "sing-box", "x");
        platform::Paths paths;
        paths.exe_dir = program;
        Deployment deployment;
        deployment.dev_build_dir = c.dev_dir;
        const auto found = find_singbox_binary(AppHandle(deployment, paths));
        if (c.found) {
            ASSERT_TRUE(found.ok()) << found.error();
            EXPECT_EQ(*found, *c.found);
        } else {
            ASSERT_FALSE(found.ok());
            EXPECT_EQ(found.error(), "sing-box binary not found (tried: sing-box)");
        }
    }
    std::filesystem::current_path(cwd);
}

TEST(ConfigPath, CreatesTheApplicationDataFolder) {
    testing::TempDir dir;
    platform::Paths paths;
    paths.app_data = dir / "roaming" / "net.tolvex.vpn";
    const auto path = config_path(AppHandle(Deployment{}, paths));
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, paths.app_data / "config.json");
    EXPECT_TRUE(std::filesystem::is_directory(paths.app_data));

    testing::write_file(dir / "file", "x");
    paths.app_data = dir / "file" / "net.tolvex.vpn";
    const auto blocked = config_path(AppHandle(Deployment{}, paths));
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");
}

TEST(WriteDebugLog, StampsTheUtcTimeOfDay) {
    testing::TempDir dir;
    platform::Paths paths;
    paths.machine_temp = dir.path();
    AppHandle app(Deployment{}, paths);
    using std::chrono::system_clock;
    struct Case {
        system_clock::time_point now;
        const char* line;
    };
    const std::vector<Case> cases{
        {system_clock::time_point(std::chrono::seconds(1700000000)), "[22:13:20] first\n"},
        {system_clock::time_point(std::chrono::seconds(86399)), "[23:59:59] first\n"},
        {system_clock::time_point(std::chrono::milliseconds(-1)), "[??:??:??] first\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(debug_log_path(paths));
        app.set_clock([&] { return c.now; });
        write_debug_log(app, "first");
        write_debug_log(app, "second");
        EXPECT_EQ(testing::read_file(debug_log_path(paths)),
                  std::string(c.line) + std::string(c.line).substr(0, 11) + "second\n");
    }
}

} // namespace
} // namespace tolvex::engine
