#include "platform/launcher.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tolvex::platform {

bool SystemLauncher::open(const std::string& url) {
    // xdg-open takes the address as one argument; no shell ever sees it.
    std::string program = "xdg-open";
    std::string address = url;
    char* argv[] = {program.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tolvex::platform
