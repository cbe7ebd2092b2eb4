/*
 * Checks that create_profile_folder makes every missing folder on the path with mode 0700,
 * whatever the umask of 022 would give, and that when it is given an account it hands the folders
 * it made to that account. A false result from create_profile_folder means it succeeded.
 */
#include "fixtures/temp_dir.h"
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {
namespace {

// stat errors are ignored: a missing path leaves the zeroed struct, whose mode and uid then fail
// the checks.
struct stat stat_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

// The web view keeps the session's tokens in its profile: no other account may look in.
TEST(LinuxProfileFolder, IsTheUsersAloneAndHandedToTheUserItIsFor) {
    const mode_t previous = ::umask(022);
    testing::TempDir dir;
    const auto folder = dir / "local" / "share" / "net.tolvex.vpn";
    ASSERT_FALSE(create_profile_folder({folder, std::nullopt}));
    for (const auto& made : {dir / "local", dir / "local" / "share", folder}) {
        SCOPED_TRACE(made.string());
        EXPECT_EQ(stat_of(made).st_mode & 07777, 0700u);
    }
    // Changing a folder's owner needs root, so this part runs only as root.
    if (::geteuid() == 0) {
        const auto other = dir / "other" / "net.tolvex.vpn";
        ASSERT_FALSE(create_profile_folder({other, Account{dir / "other", 65534, 65534}}));
        EXPECT_EQ(stat_of(other).st_uid, 65534u) << "the folders it made go to that account";
        EXPECT_EQ(stat_of(other).st_mode & 07777, 0700u);
    }
    ::umask(previous);
}

} // namespace
} // namespace tolvex::platform
