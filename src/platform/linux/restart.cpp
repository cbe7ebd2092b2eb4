/*
 * Replaces the running process with the given program, passing it the same arguments this process
 * was started with.
 */
#include "platform/restart.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace tolvex::platform {
namespace {

// The program's own arguments, read back from the kernel's copy of them.
std::vector<std::string> own_arguments() {
    // Each argument in the kernel's copy ends with a NUL, so splitting on NUL recovers them; bytes
    // after a final NUL would be dropped.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string current;
    for (char c : all) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return args;
}

} // namespace

void restart_program(const std::filesystem::path& program) {
    auto args = own_arguments();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Buffered output is flushed because execv discards it; if execv fails, the function simply
    // returns.
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
}

} // namespace tolvex::platform
