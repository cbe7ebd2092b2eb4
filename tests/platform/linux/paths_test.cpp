#include "fixtures/another_account.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {
namespace {

const std::string kOwn = "tolvex-" + std::to_string(::geteuid());

// Whether the folder is one of the user's that no one else may enter.
bool is_users_alone(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

// The session's folders of one test: a private temporary folder, a shared one (as /tmp is), a
// runtime folder as the session makes it, one open to others, and the user's cache folder.
struct Session {
    testing::TempDir dir;
    testing::ScopedEnv env;
    std::filesystem::path own_temp = dir / "tmp";
    std::filesystem::path shared_temp = dir / "shared";
    std::filesystem::path runtime = dir / "run";
    std::filesystem::path open_runtime = dir / "run-open";
    std::filesystem::path cache = dir / "cache";

    Session() {
        for (const auto& folder : {own_temp, runtime, open_runtime})
            std::filesystem::create_directories(folder);
        ::chmod(own_temp.c_str(), 0755);
        ::chmod(runtime.c_str(), 0700);
        ::chmod(open_runtime.c_str(), 0755);
        testing::make_shared_folder(shared_temp);
        env.set("XDG_CACHE_HOME", cache.string());
    }
};

// The engine's fixed names lie in a folder of the user's alone, made at start: the session's
// runtime folder when it names one of the user's, else one with the user's id in the temporary
// folder. The logs stay in the temporary folder unless others may make names there.
TEST(LinuxPaths, TheEnginesFilesAndTheLogsLieInFoldersOfTheUsersAlone) {
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const Session&)> tmpdir;
        std::function<std::optional<std::string>(const Session&)> runtime;
        std::function<std::filesystem::path(const Session&)> temp;
        std::function<std::filesystem::path(const Session&)> machine_temp;
        bool logs_in_temp;
    };
    const auto none = [](const Session&) { return std::optional<std::string>(); };
    const auto own_temp = [](const Session& s) { return std::optional(s.own_temp.string()); };
    const std::vector<Case> cases{
        {"a temporary folder of the user's", own_temp, none, [](const Session& s) { return s.own_temp; },
         [](const Session& s) { return s.own_temp / kOwn; }, true},
        {"the session's runtime folder", own_temp,
         [](const Session& s) { return std::optional(s.runtime.string()); },
         [](const Session& s) { return s.own_temp; }, [](const Session& s) { return s.runtime / "tolvex"; },
         true},
        {"a runtime folder open to others is none", own_temp,
         [](const Session& s) { return std::optional(s.open_runtime.string()); },
         [](const Session& s) { return s.own_temp; }, [](const Session& s) { return s.own_temp / kOwn; },
         true},
        {"a shared temporary folder", [](const Session& s) { return std::optional(s.shared_temp.string()); },
         none, [](const Session& s) { return s.shared_temp; },
         [](const Session& s) { return s.shared_temp / kOwn; }, false},
        {"no TMPDIR: the shared /tmp", none,
         [](const Session& s) { return std::optional(s.runtime.string()); },
         [](const Session&) { return std::filesystem::path("/tmp"); },
         [](const Session& s) { return s.runtime / "tolvex"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session;
        session.env.set("TMPDIR", c.tmpdir(session));
        session.env.set("XDG_RUNTIME_DIR", c.runtime(session));
        const Paths paths = resolve_paths("net.tolvex.vpn");
        EXPECT_EQ(paths.temp, c.temp(session));
        EXPECT_EQ(paths.machine_temp, c.machine_temp(session));
        EXPECT_TRUE(is_users_alone(paths.machine_temp)) << "made at start";
        EXPECT_EQ(paths.logs, c.logs_in_temp ? paths.temp : paths.machine_temp);
    }
}

// Anyone may take a name in a shared temporary folder first. Whatever another account put at the
// name of the user's folder there is left alone, and the folder moves to the user's cache
// folder, where every later start finds it again, also once the name is free again; the session's
// runtime folder is the user's alone, so nothing in the temporary folder moves it.
TEST(LinuxPaths, AnotherAccountsNameInTheSharedFolderMovesNothingOfTheirsAndIsFoundAgain) {
    for (const auto kind : testing::kPlantedKinds) {
        for (const bool with_runtime : {false, true}) {
            SCOPED_TRACE(std::string(planted_name(kind)) + (with_runtime ? ", a runtime folder" : ""));
            Session session;
            session.env.set("TMPDIR", session.shared_temp.string());
            session.env.set("XDG_RUNTIME_DIR",
                            with_runtime ? std::optional(session.runtime.string()) : std::nullopt);
            const auto theirs = session.dir / "theirs";
            testing::make_shared_folder(theirs);
            if (!testing::plant_as_another_account(kind, session.shared_temp, kOwn, "theirs\n", theirs))
                GTEST_SKIP() << "another account's files need root";
            const auto expected = with_runtime ? session.runtime / "tolvex" : session.cache / kOwn;

            const Paths first = resolve_paths("net.tolvex.vpn");
            EXPECT_EQ(first.machine_temp, expected);
            EXPECT_TRUE(is_users_alone(first.machine_temp));
            EXPECT_EQ(first.logs, first.machine_temp);
            EXPECT_FALSE(prepare_machine_temp(first.machine_temp));
            EXPECT_TRUE(testing::still_theirs(kind, session.shared_temp / kOwn, "theirs\n", theirs));
            EXPECT_TRUE(std::filesystem::is_empty(theirs)) << "nothing made where their link points";

            std::filesystem::remove(session.shared_temp / kOwn);
            EXPECT_EQ(resolve_paths("net.tolvex.vpn").machine_temp, expected) << "the next start's";
        }
    }
}

} // namespace
} // namespace tolvex::platform
