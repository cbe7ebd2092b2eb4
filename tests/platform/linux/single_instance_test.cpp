// Where the one copy's place lies on Linux: a folder of the user's own, whatever the umask lets
// through, and never one that someone else put in its place.
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/single_instance.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SingleInstancePlace, IsAFolderOfTheUsersAlone) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    const auto folder = dir / ("net.tolvex.test-" + std::to_string(::geteuid()));
    struct Case {
        const char* name;
        std::function<void()> before; // what stands in the folder's place
    };
    const std::vector<Case> cases{
        {"none yet", [] {}},
        {"one an earlier start left open to all",
         [&] {
             std::filesystem::create_directory(folder);
             ::chmod(folder.c_str(), 0777);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        c.before();
        const mode_t previous = ::umask(0);
        auto claim = claim_instance("net.tolvex.test", dir.path());
        ::umask(previous);
        ASSERT_TRUE(claim.ok()) << claim.error();
        EXPECT_TRUE(claim->hold);
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(folder / "lock"), 0600u);
    }
}

TEST(SingleInstancePlace, ALinkInTheFoldersPlaceIsNeverFollowed) {
    testing::TempDir dir;
    testing::ScopedEnv env;
    env.set("XDG_RUNTIME_DIR", (dir / "run").string());
    std::filesystem::create_directory(dir / "run");
    std::filesystem::create_directory(dir / "someone-elses");
    std::filesystem::create_directory_symlink(dir / "someone-elses", dir / "run" / "net.tolvex.test");

    const auto claim = claim_instance("net.tolvex.test", dir.path());
    ASSERT_FALSE(claim.ok());
    EXPECT_EQ(claim.error(), (dir / "run" / "net.tolvex.test").string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "someone-elses"));
}

} // namespace
} // namespace tolvex::platform
