/*
 * Checks how profile_folder chooses whose data folder holds the profile: normally the running
 * user's data home, but when running as root on someone's behalf through sudo or pkexec, that
 * person's home, with their account returned as the owner. The lookups by name and by uid are
 * passed in, and here they resolve only one account, so any other name or uid falls back to the
 * running user's folder.
 */
#include "platform/profile.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

TEST(ProfileFolder, BelongsToThePersonBehindSudoOrPkexec) {
    const Account alice{"/home/alice", 1000, 1000};
    // The lookups resolve only one name and only uid 1000; everything else gives no account.
    const auto by_name = [&](const std::string& name) -> std::optional<Account> {
        return name == "alice" ? std::optional<Account>(alice) : std::nullopt;
    };
    const auto by_uid = [&](std::uint32_t uid) -> std::optional<Account> {
        return uid == 1000 ? std::optional<Account>(alice) : std::nullopt;
    };
    struct Case {
        const char* name;
        ProfileEnvironment environment;
        const char* folder;
        bool owned;
    };
    // Each environment holds a root flag, a sudo user name, a pkexec uid as text and the current
    // data home; the profile moves to another home only when the flag is set and the name or uid
    // resolves, and a uid text that is not all digits, such as 10x, resolves to nothing.
    const std::array<Case, 7> kCases{{
        {"plain user",
         {false, std::nullopt, std::nullopt, "/home/bob/.local/share"},
         "/home/bob/.local/share/net.tolvex.vpn",
         false},
        {"sudo",
         {true, "alice", std::nullopt, "/root/.local/share"},
         "/home/alice/.local/share/net.tolvex.vpn",
         true},
        {"pkexec",
         {true, std::nullopt, "1000", "/root/.local/share"},
         "/home/alice/.local/share/net.tolvex.vpn",
         true},
        {"sudo by root",
         {true, "root", std::nullopt, "/root/.local/share"},
         "/root/.local/share/net.tolvex.vpn",
         false},
        {"unknown user",
         {true, "mallory", std::nullopt, "/root/.local/share"},
         "/root/.local/share/net.tolvex.vpn",
         false},
        {"bad pkexec uid",
         {true, std::nullopt, "10x", "/root/.local/share"},
         "/root/.local/share/net.tolvex.vpn",
         false},
        {"sudo user not root",
         {false, "alice", std::nullopt, "/home/bob/.local/share"},
         "/home/bob/.local/share/net.tolvex.vpn",
         false},
    }};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const ProfileFolder folder = profile_folder(c.environment, "net.tolvex.vpn", by_name, by_uid);
        EXPECT_EQ(folder.path, c.folder);
        // An owner is returned only when the folder belongs to an account other than the running
        // one.
        EXPECT_EQ(folder.owner.has_value(), c.owned);
    }
}

} // namespace
} // namespace tolvex::platform
