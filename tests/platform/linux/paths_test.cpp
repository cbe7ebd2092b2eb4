#include "fixtures/scoped_env.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tolvex::platform {
namespace {

// Every account shares the temporary folder: the engine's fixed names lie in the user's own
// folder there, while the program's other temporary files stay in the folder itself.
TEST(LinuxPaths, TheEnginesFilesLieInAFolderOfTheUsersOwn) {
    const std::string own = "tolvex-" + std::to_string(::geteuid());
    struct Case {
        const char* name;
        std::optional<std::string> tmpdir;
        std::filesystem::path temp;
    };
    const std::vector<Case> cases{
        {"TMPDIR", "/var/tmp/user", "/var/tmp/user"},
        {"no TMPDIR", std::nullopt, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedEnv env;
        env.set("TMPDIR", c.tmpdir);
        const Paths paths = resolve_paths("net.tolvex.vpn");
        EXPECT_EQ(paths.temp, c.temp);
        EXPECT_EQ(paths.machine_temp, c.temp / own);
    }
}

} // namespace
} // namespace tolvex::platform
