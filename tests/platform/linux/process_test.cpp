/*
 * Tests the Linux process helpers: spawning a program as the leader of a new process group with
 * its output sent to a log, checking whether a pid is alive, reading a process's executable and
 * arguments, sending a break, force-killing, and finding and removing TUN adapters. The spawn
 * helper returns before its child ends, so the tests poll with eventually until the child is gone.
 * The spawn's optional callback gets the child's pid before the child runs the program, and its
 * result decides whether the child runs or ends unrun. LeftoverTun makes a persistent TUN device
 * for the adapter functions to find, and removes it on destruction if it made it.
 */
#include "fixtures/eventually.h"
#include "fixtures/standin_engine/standin.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <optional>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared for posix_spawn, which takes the environment to hand to the child.
extern char** environ;

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

TEST(LinuxProcess, EngineLeadsItsOwnGroupAndIsReapedWhenItEnds) {
    testing::TempDir dir;
    // The shell writes one line to each stream, and the checks below find both lines in the same
    // log.
    const auto spawned = spawn_in_new_group("/bin/sh", {"-c", "echo out; echo err >&2"}, dir / "log");
    ASSERT_TRUE(spawned.ok()) << spawned.error;
    // Still a member of its group or already ended; never of ours.
    const pid_t group = ::getpgid(static_cast<pid_t>(spawned.pid));
    // getpgid returns the child's own pid when the child leads a new group; a shell that has
    // already ended and been reaped makes the call fail with ESRCH, which also passes.
    EXPECT_TRUE(group == static_cast<pid_t>(spawned.pid) || (group < 0 && errno == ESRCH));
    // Once the child has ended, kill with signal 0 returning -1 shows that not even a zombie is
    // left, so the spawn helper reaped it.
    ASSERT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
    // Reaped, not left as a zombie.
    EXPECT_EQ(::kill(static_cast<pid_t>(spawned.pid), 0), -1);
    const std::string log = testing::read_file(dir / "log");
    EXPECT_NE(log.find("out\n"), std::string::npos);
    EXPECT_NE(log.find("err\n"), std::string::npos);
}

TEST(LinuxProcess, EndedProcessOfSomeoneElseIsNotAlive) {
    char arg0[] = "true";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    // Spawned directly rather than through the helper, so the test is the parent and the helper
    // has no child of its own here.
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
    // Wait until it is a zombie without reaping it: only its parent (the test) may do that.
    siginfo_t info{};
    // WNOWAIT leaves the ended child waitable, so it stays a zombie after waitid returns.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    // A zombie still answers kill(pid, 0), yet it must be reported as not alive.
    EXPECT_FALSE(process_alive(static_cast<Pid>(pid)));
    // waitpid returns the pid only for a child not yet reaped, which shows process_alive did not
    // reap another program's child.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), pid); // the test's own child was left to it
}

TEST(LinuxProcess, ProcessImageAndRefusedTargets) {
    const auto self = process_image(current_pid());
    ASSERT_TRUE(self);
    // /proc/self/exe is the kernel's link to the running executable.
    EXPECT_EQ(self->executable, std::filesystem::read_symlink("/proc/self/exe").string());
    ASSERT_TRUE(self->arguments);
    ASSERT_FALSE(self->arguments->empty());
    // Only the ending is checked, because the first argument depends on the directory the tests
    // were started from.
    EXPECT_TRUE(self->arguments->front().ends_with("tolvex_tests")) << self->arguments->front();
    EXPECT_EQ(path_style(), PathStyle::Posix);
    EXPECT_FALSE(process_image(0));
    EXPECT_FALSE(process_alive(0));
    // 4294967295 is the largest 32-bit value, which a signed 32-bit pid_t reads as -1.
    EXPECT_FALSE(process_alive(4294967295u));
    // Pid 0 is the caller's own group, a negative pid a whole group: neither is ever signalled.
    EXPECT_FALSE(send_break(0));
    // The caller's own pid is refused as well, so a break never reaches the test program itself.
    EXPECT_FALSE(send_break(current_pid()));
    EXPECT_FALSE(send_break(static_cast<Pid>(::getpgrp())));
    EXPECT_FALSE(send_break(4294967295u));
    // force_kill must leave both 0 and the caller's own pid alone, or the test would die here; the
    // next check shows it still runs.
    force_kill(0);
    force_kill(current_pid());
    EXPECT_TRUE(process_alive(current_pid()));
}

TEST(LinuxProcess, BreakReachesTheEngineEvenWhenThisProgramIgnoresIt) {
    testing::TempDir dir;
    const auto log = dir / "engine.log";
    // The engine's log output is the same file the spawn sends its output to, so both the started
    // and the stopped lines land there.
    testing::write_file(dir / "config.json", "{\"log\": {\"output\": \"" + log.string() + "\"}}");
    struct sigaction ignore {
    }, previous{};
    // An ignored signal stays ignored across fork and exec, so the engine is spawned while SIGINT
    // is ignored here to check that the break still ends it.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    // The previous disposition is put back right after the spawn, so the rest of the test program
    // handles SIGINT as before.
    const auto spawned =
        spawn_in_new_group(TOLVEX_STANDIN_ENGINE, {"run", "-c", (dir / "config.json").string()}, log);
    ::sigaction(SIGINT, &previous, nullptr);
    ASSERT_TRUE(spawned.ok()) << spawned.error;
    // The break is sent only after the started line shows up, so it arrives once the engine is
    // running.
    ASSERT_TRUE(eventually(
        [&] { return testing::read_file(log).find(testing::standin::kStartedLine) != std::string::npos; }));
    const auto engine = process_image(spawned.pid);
    ASSERT_TRUE(engine);
    // weakly_canonical resolves links and dot parts in the build's path, to compare it with the
    // resolved path of the running executable.
    EXPECT_EQ(engine->executable, std::filesystem::weakly_canonical(TOLVEX_STANDIN_ENGINE).string());
    EXPECT_EQ(engine->arguments,
              (std::vector<std::string>{TOLVEX_STANDIN_ENGINE, "run", "-c", (dir / "config.json").string()}));
    EXPECT_TRUE(send_break(spawned.pid));
    ASSERT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
    // The stopped line shows the engine ended by handling the break.
    EXPECT_NE(testing::read_file(log).find(testing::standin::kStoppedLine), std::string::npos);
}

// The child runs the program only once the step before its run has succeeded: until then it is
// still a copy of this program, and a failed step ends it unrun, with the step's error.
TEST(LinuxProcess, TheChildRunsOnlyOnceTheStepBeforeItsRunSucceeded) {
    // Each case spawns with a callback that records the child's image and then either succeeds or
    // returns an error.
    struct Case {
        const char* name;
        bool step_succeeds;
    };
    const std::vector<Case> cases{{"the step succeeds", true}, {"the step fails", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        std::optional<ProcessImage> waiting;
        const auto spawned =
            spawn_in_new_group("/bin/sh", {"-c", "echo ran"}, dir / "log", [&](Pid pid) -> Result<void> {
                // Read inside the callback, while the child is still a copy of the test binary.
                waiting = process_image(pid);
                if (!c.step_succeeds)
                    return Err("not recorded");
                return {};
            });
        // The callback ran in both cases before spawn_in_new_group returned.
        ASSERT_TRUE(waiting);
        EXPECT_EQ(waiting->executable, std::filesystem::read_symlink("/proc/self/exe").string())
            << "the child had become the program before the step";
        if (c.step_succeeds) {
            ASSERT_TRUE(spawned.ok()) << spawned.error;
            ASSERT_TRUE(eventually([&] { return !process_alive(spawned.pid); }));
            EXPECT_EQ(testing::read_file(dir / "log"), "ran\n");
        } else {
            EXPECT_FALSE(spawned.ok());
            // held_back marks a spawn whose child was stopped before it ran the program.
            EXPECT_TRUE(spawned.held_back);
            EXPECT_EQ(spawned.error, "not recorded");
            EXPECT_FALSE(process_alive(spawned.pid)) << "ended before the spawn returned";
            // An empty log shows the shell never ran, so nothing was written.
            EXPECT_EQ(testing::read_file(dir / "log"), "");
        }
    }
}

// A program that ends while its child waits to run (killed between the start and its record)
// leaves a child that ends at once and never runs the program.
TEST(LinuxProcessDeathTest, AChildWhoseProgramEndsBeforeItRunsNeverRuns) {
    // The fast style forks and runs the statement directly in the child process.
    GTEST_FLAG_SET(death_test_style, "fast");
    testing::TempDir dir;
    const auto log = dir / "log";
    const auto child_pid = dir / "child.pid";
    EXPECT_EXIT(
        {
            (void)spawn_in_new_group("/bin/sh", {"-c", "echo ran"}, log, [&](Pid pid) -> Result<void> {
                // The pid goes to a file because the forked process, and its memory, is gone once
                // it is killed; it then kills itself with SIGKILL before the callback can return,
                // leaving the waiting child with no parent to let it run.
                testing::write_file(child_pid, std::to_string(pid));
                ::kill(::getpid(), SIGKILL);
                return {};
            });
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::string pid_text = testing::read_file(child_pid);
    ASSERT_FALSE(pid_text.empty());
    // stoul reads back the pid the killed process recorded.
    const auto pid = static_cast<Pid>(std::stoul(pid_text));
    EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
    // An empty log shows the shell never ran, even though the child existed.
    EXPECT_EQ(testing::read_file(log), "") << "the child ran the program";
}

// A persistent TUN device as an engine killed before its clean-up leaves it.
class LeftoverTun {
public:
    // Any failed step leaves created_ false, so the test skips instead of failing where TUN
    // devices cannot be made.
    explicit LeftoverTun(std::string name) : name_(std::move(name)) {
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        ifreq request{};
        // Copying at most IFNAMSIZ - 1 bytes keeps the final byte of the zeroed request as the
        // terminator.
        std::strncpy(request.ifr_name, name_.c_str(), IFNAMSIZ - 1);
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // TUNSETPERSIST keeps the device after the descriptor closes, as an engine killed before
        // its clean-up leaves it.
        created_ = ::ioctl(fd, TUNSETIFF, &request) == 0 && ::ioctl(fd, TUNSETPERSIST, 1) == 0;
        ::close(fd);
    }
    // Removes the device only if this object made it, and ignores the result; when the test has
    // already removed it, the call just fails.
    ~LeftoverTun() {
        if (created_)
            remove_tun_adapter(name_);
    }
    bool created() const { return created_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool created_ = false;
};

TEST(LinuxTunAdapters, LeftoverInterfaceOfTheGivenNameIsFoundAndRemoved) {
    // The pid modulo 1000000 gives at most six digits, so "tvx" plus the number stays well within
    // IFNAMSIZ.
    const LeftoverTun tun("tvx" + std::to_string(::getpid() % 1000000));
    if (!tun.created())
        GTEST_SKIP() << "creating a TUN device needs CAP_NET_ADMIN and /dev/net/tun";
    auto scan = scan_tun_adapters(tun.name());
    ASSERT_TRUE(scan);
    // ids holds only TUN devices of the given name, while listing also shows the name followed by
    // a newline.
    EXPECT_EQ(scan->ids, std::vector<std::string>{tun.name()});
    EXPECT_NE(scan->listing.find(tun.name() + "\n"), std::string::npos);
    // The loopback interface is listed but is no TUN device.
    EXPECT_TRUE(scan_tun_adapters("lo")->ids.empty());

    // The device must still exist after the restart for the removal below to succeed.
    EXPECT_TRUE(restart_tun_adapter(tun.name()).ok());
    const auto removed = remove_tun_adapter(tun.name());
    EXPECT_TRUE(removed.ok()) << removed.output;
    EXPECT_TRUE(scan_tun_adapters(tun.name())->ids.empty());
    // Removing a device that is no longer there reports failure.
    EXPECT_FALSE(remove_tun_adapter(tun.name()).ok());
}

} // namespace
} // namespace tolvex::platform
