#include "platform/launcher.h"

#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace tolvex::platform {
namespace {

// This process's environment without the allocator setting the program starts itself with for
// WebKit: a browser the desktop starts for the address, WebKit's or another's, keeps its own
// allocator and the hardening that comes with it.
std::vector<char*> environment_for_others() {
    std::vector<char*> kept;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "Malloc=", 7) != 0)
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
