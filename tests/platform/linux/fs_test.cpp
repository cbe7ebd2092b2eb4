/*
 * Checks on Linux that the platform file helpers keep what they make private to the user, whatever
 * the umask allows. The `OwnFilesUnderUmask` fixture sets a lenient umask for each test and
 * restores it afterwards, so any 0600 or 0700 mode seen must come from the code under test. Other
 * tests cover three more cases: wider modes left by earlier runs are narrowed, and pipes, dangling
 * links and other accounts' files at a name are replaced. Names that cannot be replaced, and other
 * accounts' files, are refused or read as missing.
 */
#include "fixtures/another_account.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/linux/own_file.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex::platform {
namespace {

using testing::read_file;
using testing::write_file;

// Reads the mode with lstat, so a symbolic link's own mode is seen rather than its target's. The
// 07777 mask keeps the permission and special bits and drops the file type bits. If lstat fails,
// `st` stays zeroed and 0 is returned.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Everything the program makes is the user's alone, whatever the umask lets through.
class OwnFilesUnderUmask : public ::testing::Test {
protected:
    // umask returns the mask it replaces, which is kept so the destructor can restore it. Under
    // 022, an open with 0666 would give 0644 and a folder would give 0755, so these tests can tell
    // the code's own modes apart.
    OwnFilesUnderUmask() : previous_(::umask(022)) {}
    ~OwnFilesUnderUmask() override { ::umask(previous_); }

    // Each test gets a fresh temporary folder, so modes and contents from one test never reach
    // another.
    testing::TempDir dir;

private:
    mode_t previous_;
};

TEST_F(OwnFilesUnderUmask, FilesAre0600AndFolders0700) {
    // An empty result counts as success. The intermediate "config" folder is made as well and must
    // also be 0700.
    ASSERT_FALSE(create_folders(dir / "config" / "net.tolvex.vpn"));
    EXPECT_EQ(mode_of(dir / "config"), 0700u) << "a parent it made";
    EXPECT_EQ(mode_of(dir / "config" / "net.tolvex.vpn"), 0700u);

    ASSERT_TRUE(write_file_atomically(dir / "config" / "net.tolvex.vpn" / "config.json", "{}").ok());
    ASSERT_TRUE(append_to_file(dir / "tolvex-debug.log", "line\n"));
    // The new file is made beside the final name and only moved there by `commit`, which also
    // returns an empty result on success.
    auto archive = NewFile::beside(dir / "archive.zip");
    ASSERT_TRUE(archive.ok());
    // Checked before anything is written or committed, so the file is never briefly readable by
    // others.
    EXPECT_EQ(mode_of(archive->path()), 0600u) << "from its first byte on";
    ASSERT_FALSE(archive->commit());
    for (const char* file : {"config/net.tolvex.vpn/config.json", "tolvex-debug.log", "archive.zip"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mode_of(dir / file), 0600u);
    }
}

// The folder and log are given 0755 and 0644 on purpose, the modes an earlier, less careful run
// might have left. Creating and appending must narrow them without recreating the log.
TEST_F(OwnFilesUnderUmask, WhatAnEarlierVersionMadeOpenToAllIsMadePrivate) {
    std::filesystem::create_directories(dir / "net.tolvex.vpn");
    ::chmod((dir / "net.tolvex.vpn").c_str(), 0755);
    write_file(dir / "tolvex-app.log", "old\n");
    ::chmod((dir / "tolvex-app.log").c_str(), 0644);

    ASSERT_FALSE(create_folders(dir / "net.tolvex.vpn"));
    EXPECT_EQ(mode_of(dir / "net.tolvex.vpn"), 0700u);
    ASSERT_TRUE(append_to_file(dir / "tolvex-app.log", "new\n"));
    EXPECT_EQ(mode_of(dir / "tolvex-app.log"), 0600u);
    EXPECT_EQ(read_file(dir / "tolvex-app.log"), "old\nnew\n") << "the log itself is kept";
}

TEST_F(OwnFilesUnderUmask, WhatIsNoPlainFileOfTheUsersIsReplaced) {
    struct Case {
        const char* name;
        // Returns false when the case cannot be set up here, for example when chown is refused
        // without root. The case is then skipped instead of failing.
        std::function<bool(const std::filesystem::path&)> plant; // false: cannot be planted here
    };
    const std::vector<Case> cases{
        {"a pipe, which would block an open for writing",
         [](const auto& at) { return ::mkfifo(at.c_str(), 0666) == 0; }},
        {"a dangling symbolic link",
         [](const auto& at) {
             std::filesystem::create_symlink(at.parent_path() / "nowhere", at);
             return true;
         }},
        {"a file of another account, open to all (only root can give a file away)",
         [](const auto& at) {
             write_file(at, "theirs\n");
             ::chmod(at.c_str(), 0666);
             // Hands the file to a different account, which only succeeds as root. Otherwise the
             // case is skipped.
             return ::chown(at.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        const auto file = folder / "tolvex-singbox.log";
        if (!c.plant(file))
            continue;
        // With `Opening::Empty`, whatever sat at the name is replaced by a fresh, empty file of
        // the user's. The file read back below therefore holds only what was written here.
        const int fd = linux_files::open_own_file(file, linux_files::Opening::Empty);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "ours\n", 5), 5);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        EXPECT_EQ(read_file(file), "ours\n");
        // These checks use fstat on the open descriptor, so they judge the very file that was
        // written, not whatever the name points to afterwards.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(mode_of(file), 0600u);
        // In the dangling-link case, the open must replace the link rather than follow it and
        // create its target.
        EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "nothing made where a link pointed";
    }
}

// A non-empty folder cannot be replaced by a file. Both the append and the open fail, the open
// with -1, and the folder and its contents survive.
TEST_F(OwnFilesUnderUmask, ANameThatCannotBeReplacedIsNotWritten) {
    // A folder in the file's place: neither opened for writing nor removed.
    std::filesystem::create_directories(dir / "tolvex-debug.log" / "inner");
    EXPECT_FALSE(append_to_file(dir / "tolvex-debug.log", "line\n"));
    EXPECT_EQ(linux_files::open_own_file(dir / "tolvex-debug.log", linux_files::Opening::Empty), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tolvex-debug.log" / "inner"));
}

// A file another account made at one of the program's names, open to all, is none of the
// program's: nothing of it is read back, however it is read; the user's own file beside it is.
TEST(OwnFileReading, AnotherAccountsFileIsReadAsMissing) {
    testing::TempDir dir;
    const auto shared = dir / "shared";
    testing::make_shared_folder(shared);
    // Planting a file under another account needs root, so the test is skipped without it.
    if (!testing::plant_as_another_account(testing::Planted::File, shared, "theirs.log", "theirs\n"))
        GTEST_SKIP() << "another account's files need root";
    write_file(shared / "ours.log", "ours\n");
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::filesystem::path&)> read;
    };
    const std::vector<Case> cases{
        {"whole", [](const auto& file) { return read_own_file(file); }},
        {"its head", [](const auto& file) { return read_own_file_head(file, 3); }},
        {"its tail",
         [](const auto& file) {
             auto tail = read_own_file_tail(file, 3);
             // Only the bytes of the tail are compared, so all three readers yield the same
             // optional string.
             return tail ? std::optional(tail->bytes) : std::nullopt;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(shared / "theirs.log"), std::nullopt);
        EXPECT_TRUE(c.read(shared / "ours.log").has_value());
    }
    // Opening a reader on the other account's file must also fail, not just the one-shot reads.
    EXPECT_FALSE(OwnFileReader::open(shared / "theirs.log"));
}

// The folder of the engine's fixed names lies in the temporary folder every account shares: it
// is made the user's alone, and what someone else put at its name is refused, never followed or
// taken over.
TEST_F(OwnFilesUnderUmask, TheFolderOfTheEnginesNamesIsTheUsersAlone) {
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> plant; // false: cannot be planted here
        // An empty error code means the folder is accepted. Otherwise it is the exact error
        // `prepare_machine_temp` must return.
        std::error_code refused;                                 // none: the folder may be used
    };
    // The target of the planted links. It must still be empty afterwards, which shows nothing was
    // created through a link.
    const auto theirs = dir / "theirs";
    std::filesystem::create_directories(theirs);
    const std::vector<Case> cases{
        {"missing", [](const auto&) { return true; }, {}},
        {"the user's, open to others",
         [](const auto& at) {
             std::filesystem::create_directory(at);
             return ::chmod(at.c_str(), 0777) == 0;
         },
         {}},
        {"a link to someone else's folder",
         [&](const auto& at) {
             std::filesystem::create_directory_symlink(theirs, at);
             return true;
         },
         std::make_error_code(std::errc::not_a_directory)},
        {"a dangling link",
         [&](const auto& at) {
             std::filesystem::create_directory_symlink(dir / "nowhere", at);
             return true;
         },
         std::make_error_code(std::errc::not_a_directory)},
        {"a file",
         [](const auto& at) {
             write_file(at, "theirs\n");
             return true;
         },
         std::make_error_code(std::errc::not_a_directory)},
        {"a folder of another account, open to all (only root can give a folder away)",
         [](const auto& at) {
             std::filesystem::create_directory(at);
             ::chmod(at.c_str(), 0777);
             return ::chown(at.c_str(), 65534, 65534) == 0;
         },
         std::make_error_code(std::errc::operation_not_permitted)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / "tolvex-1000";
        // Each case starts with nothing at the name. remove_all removes a symbolic link itself,
        // not the folder it points to.
        std::filesystem::remove_all(folder);
        if (!c.plant(folder))
            continue;
        // The state before the call, compared afterwards for refused cases, which must be left
        // exactly as planted.
        struct stat before {};
        ::lstat(folder.c_str(), &before);
        EXPECT_EQ(prepare_machine_temp(folder), c.refused);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        // Accepted cases end as a real folder owned by the effective user with mode 0700, even
        // when planted as 0777.
        if (!c.refused) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(mode_of(folder), 0700u);
        } else {
            EXPECT_EQ(st.st_mode, before.st_mode) << "left as it was";
            EXPECT_EQ(st.st_uid, before.st_uid);
        }
        EXPECT_TRUE(std::filesystem::is_empty(theirs));
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "nothing made where a link pointed";
    }
}

} // namespace
} // namespace tolvex::platform
