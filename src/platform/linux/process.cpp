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
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tolvex::platform {
namespace {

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
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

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

} // namespace

const std::vector<std::string>& engine_executable_names() {
    static const std::vector<std::string> names{"sing-box"};
    return names;
}

Pid current_pid() {
    return static_cast<Pid>(getpid());
}

Spawned spawn_in_new_group(const std::filesystem::path& exe, const std::vector<std::string>& args,
                           const std::filesystem::path& log_file) {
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.get(), STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, default signal handling and no blocked signals, whatever this
    // process set up for itself: the break must reach the engine.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);

    std::vector<std::string> argv_text;
    argv_text.push_back(exe.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = 0;
    {
        // Registered under the same lock that reaping takes, so a fast exit is never missed.
        std::lock_guard lock(children().mutex);
        rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
        if (rc == 0)
            children().pids.insert(pid);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = os_error(rc);
        return result;
    }
    result.pid = static_cast<Pid>(pid);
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
