#include "platform/launcher.h"

#include "platform/webkit_allocator.h"

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tolvex::platform {
namespace {

// This process's environment without the allocator setting the program gives WebKit: a browser
// the desktop starts for the address, WebKit's or another's, keeps its own allocator and the
// hardening that comes with it.
std::vector<char*> environment_for_others() {
    const std::string setting = std::string(kWebKitAllocatorSetting) + "=";
    std::vector<char*> kept;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, setting.c_str(), setting.size()) != 0)
            kept.push_back(*entry);
    kept.push_back(nullptr);
    return kept;
}

} // namespace

bool SystemLauncher::open(const std::string& url) {
    // xdg-open takes the address as one argument; no shell ever sees it.
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    auto environment = environment_for_others();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environment.data()) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tolvex::platform
