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

mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Everything the program makes is the user's alone, whatever the umask lets through.
class OwnFilesUnderUmask : public ::testing::Test {
protected:
    OwnFilesUnderUmask() : previous_(::umask(022)) {}
    ~OwnFilesUnderUmask() override { ::umask(previous_); }

    testing::TempDir dir;

private:
    mode_t previous_;
};

TEST_F(OwnFilesUnderUmask, FilesAre0600AndFolders0700) {
    ASSERT_FALSE(create_folders(dir / "config" / "net.tolvex.vpn"));
    EXPECT_EQ(mode_of(dir / "config"), 0700u) << "a parent it made";
    EXPECT_EQ(mode_of(dir / "config" / "net.tolvex.vpn"), 0700u);

    ASSERT_TRUE(write_file_atomically(dir / "config" / "net.tolvex.vpn" / "config.json", "{}").ok());
    ASSERT_TRUE(append_to_file(dir / "tolvex-debug.log", "line\n"));
    auto archive = NewFile::beside(dir / "archive.zip");
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(mode_of(archive->path()), 0600u) << "from its first byte on";
    ASSERT_FALSE(archive->commit());
    for (const char* file : {"config/net.tolvex.vpn/config.json", "tolvex-debug.log", "archive.zip"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(mode_of(dir / file), 0600u);
    }
}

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
             return ::chown(at.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir folder;
        const auto file = folder / "tolvex-singbox.log";
        if (!c.plant(file))
            continue;
        const int fd = linux_files::open_own_file(file, linux_files::Opening::Empty);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(::write(fd, "ours\n", 5), 5);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        EXPECT_EQ(read_file(file), "ours\n");
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "nothing made where a link pointed";
    }
}

TEST_F(OwnFilesUnderUmask, ANameThatCannotBeReplacedIsNotWritten) {
    // A folder in the file's place: neither opened for writing nor removed.
    std::filesystem::create_directories(dir / "tolvex-debug.log" / "inner");
    EXPECT_FALSE(append_to_file(dir / "tolvex-debug.log", "line\n"));
    EXPECT_EQ(linux_files::open_own_file(dir / "tolvex-debug.log", linux_files::Opening::Empty), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "tolvex-debug.log" / "inner"));
}

} // namespace
} // namespace tolvex::platform
