// Where the one copy's place lies on Linux: a folder of the user's own, whatever the umask lets
// through, never one that someone else put in its place, and of any path's length; and how a
// later start meets a copy that is ending.
#include "fixtures/another_account.h"
#include "fixtures/instance_probe/probe.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"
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
    ::chmod((dir / "run").c_str(), 0700);
    std::filesystem::create_directory(dir / "someone-elses");
    std::filesystem::create_directory_symlink(dir / "someone-elses", dir / "run" / "net.tolvex.test");

    const auto claim = claim_instance("net.tolvex.test", dir.path());
    ASSERT_FALSE(claim.ok());
    EXPECT_EQ(claim.error(), (dir / "run" / "net.tolvex.test").string() + ": Not a directory (os error 20)");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "someone-elses"));
}

using testing::Probe;

std::string identifier() {
    return "net.tolvex.test-instance-" + std::to_string(current_pid());
}

// Another account that makes the place's folder in the shared temporary folder first (the session
// names no runtime folder) neither stops the first copy nor lets a second one run beside it: the
// place moves to the user's cache folder, where every later start finds it, also once the name in
// the temporary folder is free again. What they made is left as it was.
TEST(SingleInstancePlace, AnotherAccountsNameInTheSharedFolderLetsNoSecondCopyRun) {
    for (const auto kind : testing::kPlantedKinds) {
        SCOPED_TRACE(planted_name(kind));
        testing::TempDir dir;
        testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        env.set("XDG_CACHE_HOME", (dir / "cache").string());
        const auto shared = dir / "shared";
        const auto theirs = dir / "theirs";
        testing::make_shared_folder(shared);
        testing::make_shared_folder(theirs);
        const std::string name = identifier() + "-" + std::to_string(::geteuid());
        if (!testing::plant_as_another_account(kind, shared, name, "theirs\n", theirs))
            GTEST_SKIP() << "another account's files need root";

        const Probe first(dir, "first", identifier(), shared);
        ASSERT_TRUE(first.says("first\n")) << first.output();
        const Probe second(dir, "second", identifier(), shared);
        EXPECT_TRUE(second.says("second asked\n")) << second.output();
        EXPECT_TRUE(first.says("shown\n")) << first.output();
        EXPECT_TRUE(testing::still_theirs(kind, shared / name, "theirs\n", theirs));
        EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "nothing made where their link points";
        EXPECT_EQ(mode_of(dir / "cache" / name), 0700u);

        std::filesystem::remove(shared / name);
        const Probe third(dir, "third", identifier(), shared);
        EXPECT_TRUE(third.says("second asked\n")) << third.output();
        EXPECT_TRUE(first.says("shown\n", 2)) << first.output();
    }
}

// A socket's name holds 108 bytes at most; the place's folder may have a longer path, in the
// runtime folder or the temporary folder alike, and the one copy is still found there.
TEST(SingleInstancePlace, AFolderOfAnyLengthServes) {
    for (const bool in_runtime : {true, false}) {
        SCOPED_TRACE(in_runtime ? "the session's runtime folder" : "the temporary folder");
        testing::TempDir dir;
        testing::ScopedEnv env;
        const auto deep = dir / std::string(160, 'd');
        std::filesystem::create_directories(deep);
        ::chmod(deep.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", in_runtime ? std::optional(deep.string()) : std::nullopt);

        const Probe first(dir, "first", identifier(), deep);
        ASSERT_TRUE(first.says("first\n")) << first.output();
        const Probe second(dir, "second", identifier(), deep);
        EXPECT_TRUE(second.says("second asked\n")) << second.output();
        EXPECT_TRUE(first.says("shown\n")) << first.output();
    }
}

// A start made while the first copy is ending (its window can no longer be shown, its engine is
// still being stopped) is not lost: it waits for that copy to be gone and is then the first. The
// wait is bounded: a copy that never ends is reported as one that did not take the request, and
// the start ends.
TEST(SingleInstance, AStartWhileTheFirstCopyEndsWaitsForItToBeGone) {
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "the copy ends" : "the copy never ends");
        testing::TempDir dir;
        testing::ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        Probe ending(dir, "ending", identifier(), dir.path(), {"--ending"});
        ASSERT_TRUE(ending.says("first\n")) << ending.output();

        const Probe start(dir, "start", identifier());
        ASSERT_TRUE(ending.says("not shown\n")) << ending.output();
        EXPECT_TRUE(start.alive()) << start.output();
        EXPECT_EQ(start.output(), "") << "it waits, neither asked nor first";
        if (!gone) {
            EXPECT_TRUE(testing::eventually([&] { return start.output() == "second not asked\n"; },
                                            std::chrono::seconds(60)))
                << start.output();
            EXPECT_TRUE(start.ends());
            EXPECT_TRUE(ending.alive());
            continue;
        }
        ending.kill();
        EXPECT_TRUE(start.says("first\n")) << start.output();
        const Probe later(dir, "later", identifier());
        EXPECT_TRUE(later.says("second asked\n")) << later.output();
        EXPECT_TRUE(start.says("shown\n")) << start.output();
    }
}

} // namespace
} // namespace tolvex::platform
