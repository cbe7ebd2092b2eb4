#include "platform/single_instance.h"

#include "base/io_error.h"
#include "base/path_text.h"
#include "platform/linux/own_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tolvex::platform {
namespace {

using namespace std::chrono_literals;

// What a later start sends the holder, and what the holder answers once its window is shown.
constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kShownAnswer = "shown\n";
// How long the holder waits for a request's bytes.
constexpr auto kRequestTime = 5s;
// How long a later start waits for the holder: for its answer (it answers once its window exists),
// or, when it is ending, until it is gone, which its engine's stop can take several seconds of.
constexpr auto kHolderWait = 20s;
constexpr auto kRetryPause = 20ms;

std::string last_error_text() {
    return io_error_text({errno, std::generic_category()});
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// The socket's name, reached through the descriptor of its folder: it fits a socket address
// whatever the folder's path, which may be longer than any (108 bytes), and it names the very
// folder whose owner was checked.
sockaddr_un socket_address(const Descriptor& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/proc/self/fd/" + std::to_string(folder.get()) + "/socket";
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    return address;
}

// Whether this process now holds the lock; the error when it cannot be asked.
Result<bool> take_lock(const Descriptor& lock) {
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            return Err(last_error_text());
    }
    return true;
}

// Reads from the socket until `want` bytes came, the peer closed or the time is up; what came.
std::string read_for(int socket, std::size_t want, std::chrono::steady_clock::time_point end) {
    std::string got;
    char buffer[16];
    while (got.size() < want) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLIN, 0};
        if (left <= 0ms || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t read = ::read(socket, buffer, std::min(sizeof buffer, want - got.size()));
        if (read <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(read));
    }
    return got;
}

class LinuxHold final : public InstanceHold {
public:
    LinuxHold(Descriptor lock, Descriptor listener)
        : lock_(std::move(lock)), listener_(std::move(listener)) {}

    Result<void> serve(std::function<bool()> on_show) override {
        try {
            std::thread([fd = listener_.get(), on_show = std::move(on_show)] {
                answer(fd, on_show);
            }).detach();
        } catch (const std::system_error& e) {
            return Err(e.what());
        }
        return {};
    }

private:
    static void answer(int listener, const std::function<bool()>& on_show) {
        for (;;) {
            const Descriptor client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
            if (!client.valid()) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // A copy that can no longer show its window (it is ending) leaves the start
            // unanswered, and the start then waits for it to be gone.
            if (read_for(client.get(), kShowRequest.size(),
                         std::chrono::steady_clock::now() + kRequestTime) == kShowRequest &&
                on_show())
                (void)::send(client.get(), kShownAnswer.data(), kShownAnswer.size(), MSG_NOSIGNAL);
        }
    }

    Descriptor lock_; // held for the life of the process
    Descriptor listener_;
};

// The holder's socket, made anew: what a copy that ended left at the name is removed first.
Result<Descriptor> listen_at(const Descriptor& folder) {
    if (::unlinkat(folder.get(), "socket", 0) != 0 && errno != ENOENT)
        return Err(last_error_text());
    const sockaddr_un address = socket_address(folder);
    Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0)
        return Err(last_error_text());
    return listener;
}

enum class Asked {
    Shown,       // the holder has shown its window
    Unanswered,  // the holder closed without showing anything (it is ending), or did not answer in time
    Unreachable, // no one listens at the name (yet, or any more)
};

// Sends the request to the holder and waits, up to `end`, for its answer.
Asked ask_holder(const Descriptor& folder, std::chrono::steady_clock::time_point end) {
    const sockaddr_un address = socket_address(folder);
    const Descriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!client.valid() ||
        ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(client.get(), kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(kShowRequest.size()))
        return Asked::Unreachable;
    return read_for(client.get(), kShownAnswer.size(), end) == kShownAnswer ? Asked::Shown
                                                                            : Asked::Unanswered;
}

} // namespace

Result<InstanceClaim> claim_instance(std::string_view identifier, const std::filesystem::path& temp) {
    const auto place = linux_files::own_place(identifier, temp);
    const Descriptor folder(linux_files::open_own_folder(place));
    if (!folder.valid())
        return Err(path_text(place) + ": " + last_error_text());
    Descriptor lock(::openat(folder.get(), "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid())
        return Err(path_text(place / "lock") + ": " + last_error_text());

    // The holder listens right after it takes the lock, and one that ends lets this start take the
    // lock once it is gone.
    const auto end = std::chrono::steady_clock::now() + kHolderWait;
    bool holder_ends = false;
    for (;;) {
        const auto first = take_lock(lock);
        if (!first)
            return Err(path_text(place / "lock") + ": " + first.error());
        if (*first) {
            auto listener = listen_at(folder);
            if (!listener)
                return Err(path_text(place / "socket") + ": " + listener.error());
            return InstanceClaim{std::make_unique<LinuxHold>(std::move(lock), std::move(*listener)), false};
        }
        if (!holder_ends) {
            const Asked asked = ask_holder(folder, end);
            if (asked == Asked::Shown)
                return InstanceClaim{nullptr, true};
            holder_ends = asked == Asked::Unanswered;
        }
        if (std::chrono::steady_clock::now() >= end)
            return InstanceClaim{nullptr, false};
        std::this_thread::sleep_for(kRetryPause);
    }
}

} // namespace tolvex::platform
