#include "platform/process.h"

#include "base/io_error.h"
#include "platform/linux/own_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvex::platform {
namespace {

// The exit code of a child that never ran the program.
constexpr int kUnrunExit = 127;

std::string os_error(int code) {
    return io_error_text(std::error_code(code, std::system_category()));
}

// Engines this process started: only these are reaped, so that no other component's child is
// waited for behind its back.
struct Children {
    std::mutex mutex;
    std::set<pid_t> pids;
};

Children& children() {
    static Children c;
    return c;
}

// A pid that may be signalled at all: not 0 (our own group), not negative once converted (a
// group), not ourselves and not our own group.
bool signallable(Pid pid) {
    return pid != 0 && pid <= static_cast<Pid>(INT_MAX) && static_cast<pid_t>(pid) != getpid() &&
           static_cast<pid_t>(pid) != getpgrp();
}

// 'Z' (zombie) and 'X' (dead) processes have ended even though their pid still exists.
bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size())
        return false;
    const char state = text[paren + 2];
    return state == 'Z' || state == 'X';
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::optional<std::string> read_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

// What the copy made by fork needs to become the child: prepared before the fork, since the copy
// of a threaded program may only make async-signal-safe calls.
struct HeldChild {
    const char* exe;
    char* const* argv;
    int out;
    int err;
    int ours;   // this program's end of the hold, closed in the copy
    int theirs; // the child's end: the go, then exec's error number
};

// The child's side of the hold. It sets itself up as the engine's process (a group of its own,
// the log as its outputs, default handling of every signal and none blocked, whatever this
// program set up for itself: the break must reach it), then waits for the go. Without it (this
// program ended first, or it ended the child) the child ends at once and never runs the program.
[[noreturn]] void wait_then_exec(const HeldChild& child) {
    ::close(child.ours);
    ::setpgid(0, 0);
    int setup_error = 0;
    if (::dup2(child.out, STDOUT_FILENO) < 0 || ::dup2(child.err, STDERR_FILENO) < 0)
        setup_error = errno;
    struct sigaction default_handling {};
    default_handling.sa_handler = SIG_DFL;
    // The system's own signals refuse the change, which is all right.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &default_handling, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    char go = 0;
    ssize_t got = 0;
    do
        got = ::recv(child.theirs, &go, 1, 0);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        ::_exit(kUnrunExit);
    if (setup_error == 0) {
        ::execve(child.exe, child.argv, environ);
        setup_error = errno;
    }
    ::send(child.theirs, &setup_error, sizeof setup_error, MSG_NOSIGNAL);
    ::_exit(kUnrunExit);
}

// Ends a child that has not run the program and waits for its end.
void end_unrun(pid_t pid) {
    {
        std::lock_guard lock(children().mutex);
        children().pids.erase(pid);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

const std::vector<std::string>& engine_executable_names() {
    static const std::vector<std::string> names{"sing-box"};
    return names;
}

Pid current_pid() {
    return static_cast<Pid>(getpid());
}

Spawned spawn_in_new_group(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& log_file, const BeforeRun& before_run) {
    Spawned result;
    Fd out(linux_files::open_own_file(log_file, linux_files::Opening::Empty));
    if (out.get() < 0) {
        result.log_failed = true;
        result.error = os_error(errno);
        return result;
    }
    Fd err(::fcntl(out.get(), F_DUPFD_CLOEXEC, 0));
    if (err.get() < 0) {
        result.log_failed = true;
        result.error = os_error(errno);
        return result;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        result.error = os_error(errno);
        return result;
    }
    Fd ours(ends[0]);
    Fd theirs(ends[1]);

    std::vector<std::string> argv_text;
    argv_text.push_back(exe.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const HeldChild child{exe.c_str(), argv.data(), out.get(), err.get(), ours.get(), theirs.get()};

    // No signal reaches the copy before it has reset its handlers, which are this program's.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = 0;
    int fork_error = 0;
    {
        // Registered under the same lock that reaping takes, so a fast exit is never missed.
        std::lock_guard lock(children().mutex);
        pid = ::fork();
        if (pid == 0)
            wait_then_exec(child);
        fork_error = errno;
        if (pid > 0)
            children().pids.insert(pid);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        result.error = os_error(fork_error);
        return result;
    }
    theirs.reset();
    // Either side may make the group first; the child waits, so it has not exec'd yet.
    ::setpgid(pid, pid);
    result.pid = static_cast<Pid>(pid);

    if (before_run) {
        if (auto ready = before_run(result.pid); !ready) {
            end_unrun(pid);
            result.held_back = true;
            result.error = ready.error();
            return result;
        }
    }
    const char go = 1;
    if (::send(ours.get(), &go, 1, MSG_NOSIGNAL) != 1) {
        // The child ended while it waited (a stop reached its group).
        result.error = os_error(errno);
        end_unrun(pid);
        return result;
    }
    // The child's end closes at exec; before that it carries the error number of a failed one.
    int exec_error = 0;
    ssize_t got = 0;
    do
        got = ::recv(ours.get(), &exec_error, sizeof exec_error, MSG_WAITALL);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        end_unrun(pid);
        result.error = os_error(exec_error);
    }
    return result;
}

bool process_alive(Pid pid) {
    if (pid == 0 || pid > static_cast<Pid>(INT_MAX))
        return false;
    const auto p = static_cast<pid_t>(pid);
    {
        std::lock_guard lock(children().mutex);
        if (children().pids.count(p)) {
            int status = 0;
            const pid_t r = ::waitpid(p, &status, WNOHANG);
            if (r == 0)
                return true;
            children().pids.erase(p);
            return false;
        }
    }
    if (::kill(p, 0) != 0 && errno != EPERM)
        return false;
    return !has_ended(p);
}

std::optional<ProcessImage> process_image(Pid pid) {
    if (pid == 0 || pid > static_cast<Pid>(INT_MAX))
        return std::nullopt;
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    ProcessImage image;
    image.executable = std::filesystem::read_symlink(proc / "exe", ec).string();
    if (ec)
        return std::nullopt;
    // The kernel marks a replaced or removed executable; the process is still what it was.
    constexpr std::string_view kDeleted = " (deleted)";
    if (image.executable.ends_with(kDeleted))
        image.executable.resize(image.executable.size() - kDeleted.size());
    std::ifstream cmdline(proc / "cmdline", std::ios::binary);
    if (!cmdline)
        return std::nullopt;
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(cmdline, argument, '\0');)
        arguments.push_back(std::move(argument));
    image.arguments = std::move(arguments);
    return image;
}

PathStyle path_style() {
    return PathStyle::Posix;
}

bool send_break(Pid pid) {
    if (!signallable(pid))
        return false;
    return ::kill(-static_cast<pid_t>(pid), SIGINT) == 0;
}

void force_kill(Pid pid) {
    if (signallable(pid))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::optional<AdapterScan> scan_tun_adapters(std::string_view interface_name) {
    const std::filesystem::path net = "/sys/class/net";
    std::error_code ec;
    std::filesystem::directory_iterator it(net, ec);
    if (ec)
        return std::nullopt;
    AdapterScan scan;
    scan.tool = "sysfs";
    std::vector<std::string> names;
    for (const auto& entry : it)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        scan.listing += name + "\n";
        // Only a TUN device of the program's own interface name is ours to remove.
        if (name == interface_name && std::filesystem::exists(net / name / "tun_flags", ec))
            scan.ids.push_back(name);
    }
    return scan;
}

AdapterCall restart_tun_adapter(const std::string& id) {
    AdapterCall run;
    if (id.size() >= IFNAMSIZ) {
        run.output = os_error(EINVAL);
        return run;
    }
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        run.output = os_error(errno);
        return run;
    }
    run.ran = true;
    ifreq request{};
    std::memcpy(request.ifr_name, id.c_str(), id.size());
    // Taking the link down drops its routes at once; removal follows.
    if (::ioctl(sock.get(), SIOCGIFFLAGS, &request) != 0) {
        run.exit_code = errno;
        run.output = os_error(errno);
        return run;
    }
    request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    if (::ioctl(sock.get(), SIOCSIFFLAGS, &request) != 0) {
        run.exit_code = errno;
        run.output = os_error(errno);
        return run;
    }
    run.exit_code = 0;
    return run;
}

AdapterCall remove_tun_adapter(const std::string& id) {
    AdapterCall run;
    if (id.size() >= IFNAMSIZ) {
        run.output = os_error(EINVAL);
        return run;
    }
    const auto flags_text = read_line(std::filesystem::path("/sys/class/net") / id / "tun_flags");
    if (!flags_text) {
        run.output = os_error(ENODEV);
        return run;
    }
    Fd tun(::open("/dev/net/tun", O_RDWR | O_CLOEXEC));
    if (tun.get() < 0) {
        run.output = os_error(errno);
        return run;
    }
    run.ran = true;
    ifreq request{};
    std::memcpy(request.ifr_name, id.c_str(), id.size());
    // Attach with the device's own flags, then clear persistence: the device goes with the fd.
    const unsigned long flags = std::strtoul(flags_text->c_str(), nullptr, 16);
    request.ifr_flags =
        static_cast<short>(flags & (IFF_TUN | IFF_TAP | IFF_NO_PI | IFF_MULTI_QUEUE | IFF_VNET_HDR));
    if (::ioctl(tun.get(), TUNSETIFF, &request) != 0 || ::ioctl(tun.get(), TUNSETPERSIST, 0) != 0) {
        run.exit_code = errno;
        run.output = os_error(errno);
        return run;
    }
    run.exit_code = 0;
    return run;
}

} // namespace tolvex::platform
