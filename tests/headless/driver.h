#pragma once
// Runs tolvex-headless as a child process for integration tests: its folders in a temporary
// folder, JSON lines written to its standard input, its output lines collected as they come, its
// standard error kept in a file for failure reports. Also the loopback helpers the compiled-in
// test hosts need: a TCP forwarder to a fake service and a listener that only accepts.

#include "fixtures/temp_dir.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tolvex::testing {

using namespace std::chrono_literals;

// How to start the driver: its command line (the program first), its whole environment, and the
// file its standard error goes to.
struct Launch {
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
    std::filesystem::path standard_error;
};

// The folders of one simulated user profile, shared by successive runs of the driver.
struct Profile {
    explicit Profile(const TempDir& dir) : root(dir.path()) {
        for (const auto* sub : {"home", "tmp", "config", "data", "Desktop"})
            std::filesystem::create_directories(root / sub);
    }
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> env = {
            {"HOME", (root / "home").string()},
            {"TMPDIR", (root / "tmp").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_DESKTOP_DIR", (root / "Desktop").string()},
        };
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(keep))
                env[keep] = value;
        env.insert(more_environment.begin(), more_environment.end());
        return env;
    }
    std::filesystem::path app_data() const { return root / "config" / "net.tolvex.vpn"; }
    std::filesystem::path temp() const { return root / "tmp"; }
    // The user's own folder of the engine's files in the temporary folder.
    std::filesystem::path machine_temp() const { return temp() / ("tolvex-" + std::to_string(::geteuid())); }
    Launch launch(std::vector<std::string> args) const {
        args.insert(args.begin(), TOLVEX_HEADLESS);
        return {std::move(args), environment(), root / "driver.err"};
    }

    std::filesystem::path root;
    // Set for every run besides the folders above (XDG_RUNTIME_DIR, XDG_CACHE_HOME).
    std::map<std::string, std::string> more_environment;
};

class HeadlessDriver {
public:
    HeadlessDriver(const Profile& profile, std::vector<std::string> args)
        : HeadlessDriver(profile.launch(std::move(args))) {}

    explicit HeadlessDriver(Launch launch) : stderr_file_(std::move(launch.standard_error)) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        for (int fd : {in[0], in[1], out[0], out[1]})
            posix_spawn_file_actions_addclose(&actions, fd);

        std::vector<char*> argv;
        for (auto& a : launch.argv)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (const auto& [k, v] : launch.environment)
            env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + launch.argv.front());
        input_ = in[1];
        output_ = out[0];
        reader_ = std::thread([this] { read_output(); });
    }

    ~HeadlessDriver() {
        close_input();
        if (!exit_code_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (reader_.joinable())
            reader_.join();
        ::close(output_);
    }

    void send(const nlohmann::json& line) { send_text(line.dump()); }

    // One input line as it stands, which need not be JSON.
    void send_text(std::string line) {
        line += "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            const ssize_t wrote = ::write(input_, line.data() + sent, line.size() - sent);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
    }

    // Sends a call and waits for its reply.
    nlohmann::json call(std::uint64_t id, const std::string& cmd,
                        nlohmann::json args = nlohmann::json::object(),
                        std::chrono::milliseconds timeout = 30s) {
        send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
        return wait_for([id](const nlohmann::json& l) { return l.contains("id") && l["id"] == id; }, timeout)
            .value_or(nlohmann::json{{"timeout", cmd}});
    }

    // The first output line that satisfies the predicate, seen already or arriving in time; with
    // `from`, the first among the lines after the first `from` ones.
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                           std::chrono::milliseconds timeout = 30s, std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> found;
        changed_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < lines_.size(); ++i)
                if (match(lines_[i])) {
                    found = lines_[i];
                    return true;
                }
            return finished_;
        });
        return found;
    }

    std::vector<nlohmann::json> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // The text of the reply line to the call with this id, waited for as by call().
    std::optional<std::string> reply_text(std::uint64_t id, std::chrono::milliseconds timeout = 30s) {
        if (!wait_for([id](const nlohmann::json& l) { return l.contains("id") && l["id"] == id; }, timeout))
            return std::nullopt;
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].contains("id") && lines_[i]["id"] == id)
                return texts_[i];
        return std::nullopt;
    }

    // Ends the process at once, as a power cut or a task manager would: no exit handler runs.
    void kill_hard() {
        ::kill(pid_, SIGKILL);
        wait_exit();
    }

    void close_input() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }

    // The exit code once the process has ended within the time; nothing otherwise.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!exit_code_ && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(10ms);
        }
        return exit_code_;
    }

    std::string standard_error() const { return read_file(stderr_file_); }

private:
    void read_output() {
        std::string pending;
        char buf[4096];
        while (true) {
            const ssize_t got = ::read(output_, buf, sizeof buf);
            if (got <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                std::string text = pending.substr(0, nl);
                auto line = nlohmann::json::parse(text, nullptr, false);
                if (line.is_discarded())
                    line = nlohmann::json{{"not_json", text}};
                pending.erase(0, nl + 1);
                std::lock_guard lock(mutex_);
                lines_.push_back(std::move(line));
                texts_.push_back(std::move(text));
                changed_.notify_all();
            }
        }
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

    std::filesystem::path stderr_file_;
    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> exit_code_;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::json> lines_;
    std::vector<std::string> texts_; // each line as printed
    bool finished_ = false;
};

// A listening TCP socket on a fixed loopback port; each accepted connection is handed on.
class LoopbackListener {
public:
    using OnAccept = std::function<void(int fd)>;

    LoopbackListener(std::uint16_t port, OnAccept on_accept) : on_accept_(std::move(on_accept)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The compiled-in test hosts are fixed ports; another test may hold one for a while.
        const auto give_up = std::chrono::steady_clock::now() + 120s;
        while (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (std::chrono::steady_clock::now() > give_up)
                throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
            std::this_thread::sleep_for(100ms);
        }
        if (::listen(fd_, 16) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    on_accept_(client);
            }
        });
    }
    ~LoopbackListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

private:
    OnAccept on_accept_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Relays every connection to a fixed loopback port on to another port, bytes unchanged (TLS
// passes through), so a fake service on a random port answers at a compiled-in host.
class PortForward {
public:
    PortForward(std::uint16_t from, std::uint16_t to)
        : listener_(std::make_unique<LoopbackListener>(from, [this, to](int client) { relay(client, to); })) {
    }
    ~PortForward() {
        listener_.reset(); // no new relays from here on
        stop_ = true;
        std::lock_guard lock(mutex_);
        for (auto& t : relays_)
            t.join();
    }

private:
    void relay(int client, std::uint16_t to) {
        std::lock_guard lock(mutex_);
        relays_.emplace_back([this, client, to] {
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(to);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                char buf[16384];
                while (!stop_) {
                    if (::poll(fds, 2, 50) <= 0)
                        continue;
                    if (!pump(fds[0], server, buf, sizeof buf) || !pump(fds[1], client, buf, sizeof buf))
                        break;
                }
            }
            ::close(server);
            ::close(client);
        });
    }
    static bool pump(const pollfd& from, int to, char* buf, std::size_t size) {
        if (!(from.revents & (POLLIN | POLLHUP | POLLERR)))
            return true;
        const ssize_t got = ::read(from.fd, buf, size);
        if (got <= 0)
            return false;
        return ::send(to, buf, static_cast<std::size_t>(got), MSG_NOSIGNAL) == got;
    }

    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::unique_ptr<LoopbackListener> listener_;
};

} // namespace tolvex::testing
