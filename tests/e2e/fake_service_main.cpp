// tolvex-fake-service: the service's API (FakeApi) as a program of its own, for the end-to-end
// tests and the demo. It listens on fixed loopback ports, each forwarding raw TCP (TLS passes
// through untouched) to one FakeApi, so a port can be closed and reopened while the program runs:
// a closed port refuses connections exactly like a host that is down.
//
//   tolvex-fake-service --port 47301 --port 47302 --port 47304 [--refuse 47301]
//                       [--email E] [--password P] [--state FILE] [--ruleset FILE]
//                       [--update-version V --update-package FILE --update-signature FILE.minisig]
//
// Seeds one e-mail account (E, P) and one anonymous account to sign in to by its ID
// ("demo-0000-0001"); each anonymous registration gets a trial account. Every account is active
// with the demo servers and a subscription of matching VLESS links. With --state the service
// keeps its registered accounts and its sessions (tokens) in FILE: it starts from what the file
// holds and writes it again after every change, so a restarted service still knows the tokens it
// gave out. With --ruleset the download host serves FILE as the geographic rule-set
// ("/rulesets/geoip-ru.srs"). With the --update options the update feed
// ("/releases/latest.json") offers version V for this platform: the package FILE with the
// signature file given (in the feed's form, base64). Prints "tolvex-fake-service: ready"
// with the listening ports once every port is set up, then reads commands from standard input,
// one a line, and answers each with "ok <command>" or "error <reason>":
//   refuse PORT      close the port (connections are refused)
//   accept PORT      open it again
//   expire-tokens    every access token issued so far is answered with 401
//   refuse-refresh   the next token refresh is answered with a bare 401 (no "detail")
//   delay MS         every connection accepted from now on is taken up MS milliseconds late, so
//                    each request is answered that much later (0 ends it)
//   revoke-refresh   every refresh token issued so far is refused with 401 and its "detail"
//   quit             stop (so do end of input, SIGINT and SIGTERM)

#include "fixtures/base64.h"
#include "fixtures/fake_api.h"
#include "platform/fs.h"
#include "platform/update.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tolvex::testing::base64;
using tolvex::testing::FakeApi;
using tolvex::testing::FakeReply;

constexpr const char* kDefaultEmail = "demo@tolvex.test";
constexpr const char* kDefaultPassword = "demo-password";
constexpr const char* kDemoAccountId = "demo-0000-0001";

std::atomic<bool> stopping{false};
std::atomic<int> delay_ms{0};

void on_signal(int) {
    stopping = true;
}

// Relay hosts are address literals so the engine's configuration needs no name lookup.
std::vector<tolvex::api::ServerInfo> demo_servers() {
    return {
        {"srv-nl", "🇳🇱", "Нидерланды", "Амстердам", "127.0.0.11", std::nullopt, true},
        {"srv-de", "🇩🇪", "Германия", "Франкфурт", "127.0.0.12", std::nullopt, true},
        {"srv-fi", "🇫🇮", "Финляндия", "Хельсинки", "127.0.0.13", "127.0.0.23", true},
    };
}

std::string demo_subscription(const std::string& account_id) {
    std::string text;
    int n = 0;
    for (const auto& server : demo_servers()) {
        text += "vless://8d7c6b5a-0000-4000-8000-00000000000" + std::to_string(++n) + "@" +
                server.input_host + ":443?security=reality&sni=cdn.example.org&fp=chrome&pbk=PUBKEY" +
                "&sid=ab12&flow=xtls-rprx-vision&type=tcp#" + server.id + "-" + account_id + "\n";
    }
    return text;
}

FakeApi::Account demo_account(std::string id, std::optional<std::string> email, std::string password) {
    FakeApi::Account account{.account_id = id,
                             .email = std::move(email),
                             .password = std::move(password),
                             .is_anonymous = false,
                             .is_active = true};
    account.is_anonymous = !account.email;
    account.plan = tolvex::api::SubscriptionPlan{1, account.is_anonymous ? "trial" : "month", "active",
                                                 "2031-01-01T00:00:00Z", "2025-01-01T00:00:00Z"};
    account.servers = demo_servers();
    account.subscription_text = demo_subscription(id);
    account.notifications = {
        {1, "Добро пожаловать", "Спасибо, что выбрали Tolvex.", false, "2025-01-01T00:00:00Z"}};
    return account;
}

// Sleeps for the delay in force, in short steps so that a stop is not held up.
void hold_back() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms.load());
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A forwarded connection: bytes flow both ways until both sides have finished sending.
void pump(int client, std::uint16_t target_port) {
    hold_back();
    int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (upstream >= 0)
            ::close(upstream);
        ::close(client);
        return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open[2] = {true, true};
    char buffer[16384];
    while ((open[0] || open[1]) && !stopping) {
        if (::poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
            const int other = fds[1 - side].fd;
            if (n <= 0) {
                open[side] = false;
                fds[side].events = 0;
                ::shutdown(other, SHUT_WR);
                continue;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    ::send(other, buffer + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) {
                    open[0] = open[1] = false;
                    break;
                }
                done += w;
            }
        }
    }
    ::close(client);
    ::close(upstream);
}

class Listener {
public:
    Listener(std::uint16_t port, std::uint16_t target) : port_(port), target_(target) {}
    ~Listener() {
        close_port();
        reap(true);
    }

    bool open_port(std::string& error) {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0)
            return true;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
            error = "port " + std::to_string(port_) + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        fd_ = fd;
        accepting_ = std::thread([this, fd] { accept_loop(fd); });
        return true;
    }

    void close_port() {
        std::thread accepting;
        {
            std::lock_guard lock(mutex_);
            if (fd_ < 0)
                return;
            ::shutdown(fd_, SHUT_RDWR);
            fd_ = -1;
            accepting = std::move(accepting_);
        }
        accepting.join();
    }

private:
    void accept_loop(int fd) {
        pollfd entry{fd, POLLIN, 0};
        while (!stopping) {
            {
                std::lock_guard lock(mutex_);
                if (fd_ != fd)
                    break;
            }
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(mutex_);
            reap(false);
            auto& connection = connections_.emplace_back();
            connection.thread = std::thread([client, this, &connection] {
                pump(client, target_);
                connection.done = true;
            });
        }
        ::close(fd);
    }

    // Joins the connections that have ended (all of them: waits for each); under the mutex, or
    // once no thread accepts any more.
    void reap(bool all) {
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }

    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    std::uint16_t port_;
    std::uint16_t target_;
    std::mutex mutex_;
    int fd_ = -1;
    std::thread accepting_;
    std::list<Connection> connections_;
};

int usage() {
    std::cerr << "usage: tolvex-fake-service --port N [--port N...] [--refuse N...] [--email E] "
                 "[--password P] [--state FILE] [--ruleset FILE] [--update-version V --update-package FILE "
                 "--update-signature FILE]\n";
    return 2;
}

struct UpdateOffer {
    std::string version;
    std::string package_file;
    std::string signature_file;
};

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The feed offers the package, which the service's own port serves (the program trusts its
// certificate and needs no forwarded port for it).
bool offer_update(FakeApi& api, const UpdateOffer& offer) {
    const auto package = read_file(offer.package_file);
    const auto signature = read_file(offer.signature_file);
    if (!package || !signature) {
        std::cerr << "tolvex-fake-service: cannot read "
                  << (package ? offer.signature_file : offer.package_file) << "\n";
        return false;
    }
    const std::string path = "/releases/tolvex-" + offer.version;
    const nlohmann::json manifest{
        {"version", offer.version},
        {"notes", "Демонстрационное обновление"},
        {"pub_date", "2026-01-01T00:00:00Z"},
        {"platforms",
         {{tolvex::platform::update_target(),
           {{"url", api.service().url(path)}, {"signature", base64(*signature)}}}}}};
    api.service().on(
        "GET", "/releases/latest.json",
        {.status = 200, .body = manifest.dump(), .headers = {{"Content-Type", "application/json"}}});
    api.service().on(
        "GET", path,
        {.status = 200, .body = *package, .headers = {{"Content-Type", "application/octet-stream"}}});
    return true;
}

// The state file of --state; empty without one.
std::string saved_state_file;

void save_state(const FakeApi& api) {
    if (saved_state_file.empty())
        return;
    // One writer at a time, each with the state as it is now: the last write holds every change.
    static std::mutex writing;
    std::lock_guard lock(writing);
    if (auto written = tolvex::platform::write_file_atomically(saved_state_file, api.saved_state().dump());
        !written)
        std::cerr << "tolvex-fake-service: cannot save the state: " << written.error() << "\n";
}

// Starts from the state file when there is one, and saves every change into it. A file that
// cannot be read as a state is reported and replaced: the service then starts afresh.
void keep_state(FakeApi& api, const std::string& file) {
    saved_state_file = file;
    if (const auto text = read_file(file)) {
        try {
            api.restore_state(nlohmann::json::parse(*text));
        } catch (const nlohmann::json::exception& e) {
            std::cerr << "tolvex-fake-service: " << file << " holds no state (" << e.what()
                      << "); starting afresh\n";
        }
    }
    api.set_on_change([&api] { save_state(api); });
    save_state(api);
}

// The download host's rule-set, as the program refreshes it.
bool serve_ruleset(FakeApi& api, const std::string& file) {
    const auto ruleset = read_file(file);
    if (!ruleset) {
        std::cerr << "tolvex-fake-service: cannot read " << file << "\n";
        return false;
    }
    api.service().on(
        "GET", "/rulesets/geoip-ru.srs",
        {.status = 200, .body = *ruleset, .headers = {{"Content-Type", "application/octet-stream"}}});
    return true;
}

std::optional<std::uint16_t> parse_port(const std::string& text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value > 0 && value < 65536)
            return static_cast<std::uint16_t>(value);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::uint16_t> ports;
    std::vector<std::uint16_t> refused;
    std::string email = kDefaultEmail;
    std::string password = kDefaultPassword;
    UpdateOffer update;
    std::string state_file;
    std::string ruleset_file;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (flag == "--port" || flag == "--refuse") {
            const auto port = parse_port(value);
            if (!port)
                return usage();
            (flag == "--port" ? ports : refused).push_back(*port);
        } else if (flag == "--email") {
            email = value;
        } else if (flag == "--password") {
            password = value;
        } else if (flag == "--update-version") {
            update.version = value;
        } else if (flag == "--update-package") {
            update.package_file = value;
        } else if (flag == "--update-signature") {
            update.signature_file = value;
        } else if (flag == "--state") {
            state_file = value;
        } else if (flag == "--ruleset") {
            ruleset_file = value;
        } else {
            return usage();
        }
    }
    const bool offers_update = !update.version.empty();
    if (ports.empty() || offers_update != !update.package_file.empty() ||
        offers_update != !update.signature_file.empty())
        return usage();

    // Without SA_RESTART, so a signal also ends the blocking read of the next command.
    struct sigaction action {};
    action.sa_handler = on_signal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    FakeApi api;
    api.add_account(demo_account("acc-demo", email, password));
    api.add_account(demo_account(kDemoAccountId, std::nullopt, ""));
    // A new anonymous user gets a trial.
    api.set_registration([](const std::string& id) { return demo_account(id, std::nullopt, ""); });
    if (!state_file.empty())
        keep_state(api, state_file);
    if (!ruleset_file.empty() && !serve_ruleset(api, ruleset_file))
        return 1;

    if (offers_update && !offer_update(api, update))
        return 1;

    std::map<std::uint16_t, std::unique_ptr<Listener>> listeners;
    for (auto port : ports) {
        auto& listener = listeners[port];
        listener = std::make_unique<Listener>(port, api.service().port());
        std::string error;
        const bool refuse = std::find(refused.begin(), refused.end(), port) != refused.end();
        if (!refuse && !listener->open_port(error)) {
            std::cerr << "tolvex-fake-service: " << error << "\n";
            return 1;
        }
    }
    std::cout << "tolvex-fake-service: ready";
    for (auto port : ports)
        std::cout << " 127.0.0.1:" << port;
    std::cout << std::endl;

    std::string line;
    while (!stopping && std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, argument;
        words >> command >> argument;
        std::string error;
        if (command == "refuse" || command == "accept") {
            const auto port = parse_port(argument);
            auto it = port ? listeners.find(*port) : listeners.end();
            if (it == listeners.end())
                error = "unknown port " + argument;
            else if (command == "refuse")
                it->second->close_port();
            else
                it->second->open_port(error);
        } else if (command == "expire-tokens") {
            api.expire_access_tokens();
            save_state(api);
        } else if (command == "refuse-refresh") {
            // A bare refusal, without a "detail" text: the program reports it as "HTTP 401: …",
            // which the interface takes as a session that cannot be renewed.
            api.service().once("POST", "/api/auth/refresh",
                               {.status = 401,
                                .body = R"({"error":"invalid_grant"})",
                                .headers = {{"Content-Type", "application/json"}}});
        } else if (command == "delay") {
            try {
                delay_ms = std::max(0, std::stoi(argument));
            } catch (const std::exception&) {
                error = "delay needs milliseconds";
            }
        } else if (command == "revoke-refresh") {
            api.revoke_refresh_tokens();
            save_state(api);
        } else if (command == "quit") {
            break;
        } else {
            error = "unknown command " + command;
        }
        if (error.empty())
            std::cout << "ok " << line << std::endl;
        else
            std::cout << "error " << error << std::endl;
    }
    stopping = true;
    return 0;
}
