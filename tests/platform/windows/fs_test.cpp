#include "base/io_error.h"
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows/os_error.h"
#include "platform/windows/folders.h"
#include "platform/windows/own_file.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

// The system's own text for a Windows error code, as FormatMessageW gives it.
std::string system_message(DWORD code) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, 512, nullptr);
    while (length > 0 &&
           (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
        --length;
    return path_text(std::wstring(buffer, length));
}

TEST(WindowsErrors, FileErrorsCarryTheSystemsMessageAndTheWindowsCode) {
    testing::TempDir dir;
    testing::write_file(dir / "file", "x");
    const auto under_file = create_folders(dir / "file" / "sub");
    EXPECT_EQ(under_file, windows_error(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(io_error_text(under_file), system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");
    EXPECT_EQ(create_folders(dir / "file"), windows_error(ERROR_ALREADY_EXISTS))
        << "a file where the folder belongs";

    const auto missing = write_file_atomically(dir / "missing" / "file.txt", "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");
    EXPECT_EQ(win32_error_text(ERROR_ACCESS_DENIED), system_message(ERROR_ACCESS_DENIED) + " (os error 5)");
}

TEST(WindowsFiles, FoldersAndNamesOfCyrillicLetters) {
    testing::TempDir dir;
    const auto folder = dir / "Рабочий стол" / "Vimlar";
    EXPECT_FALSE(create_folders(folder));
    EXPECT_FALSE(create_folders(folder)) << "an existing folder is no failure";
    testing::write_file(folder / utf8_path("Вимлар_2026-03-05_07-08-09.zip"), "zip");

    const auto entries = list_folder(folder);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front().name, "Вимлар_2026-03-05_07-08-09.zip");
    EXPECT_EQ(read_file_shared(entries->front().path), "zip");
    EXPECT_TRUE(
        path_text(entries->front().path).ends_with("\\Рабочий стол\\Vimlar\\Вимлар_2026-03-05_07-08-09.zip"));
}

// The test's own names in the machine's temporary folder, so that it meets no program of the prefix.
std::filesystem::path in_machine_temp(const std::string& name) {
    static const std::string prefix = "tolvex-test-" + std::to_string(GetCurrentProcessId()) + "-";
    return windows_temp_folder() / utf8_path(prefix + name);
}

// The program runs elevated and the machine's temporary folder is every user's: no user may point
// one of the engine's names at a file of the program's choosing, nor, with the user's rights, one
// of the application data folder's. Wine makes hard links but neither symbolic links nor
// junctions, so the reparse-point half is not shown here.
TEST(WindowsOwnFiles, AHardLinkAtAnEngineNameIsReplacedNeverWrittenThrough) {
    testing::TempDir dir;
    const auto atomically = [](std::string bytes) {
        return [bytes](const std::filesystem::path& file) { return write_file_atomically(file, bytes).ok(); };
    };
    struct Case {
        const char* name;
        bool machine_temp; // else the application data folder
        std::function<bool(const std::filesystem::path&)> write;
        std::string written;
    };
    const std::vector<Case> cases{
        {"tolvex.pid", true, atomically("4242"), "4242"},
        {"tolvex-debug.log", true, [](const auto& file) { return append_to_file(file, "[00:00:00] line\n"); },
         "[00:00:00] line\n"},
        {"tolvex-singbox.log", true,
         [](const auto& file) {
             const auto spawned = spawn_in_new_group(
                 current_exe()->parent_path() / L"tolvex-standin-tool.exe", {"engine", "output"}, file);
             return spawned.ok() && testing::eventually([&] { return !process_alive(spawned.pid); });
         },
         R"(["engine","output"])"},
        {"config.json", false, atomically(R"({"log":{}})"), R"({"log":{}})"},
        {"geoip-ru.srs", false, atomically("SRS"), "SRS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::Victim victim(dir / "victim");
        const auto file = c.machine_temp ? in_machine_temp(c.name) : dir / "appdata" / c.name;
        ASSERT_TRUE(plant_link(testing::LinkKind::Hard, file, victim));
        ASSERT_TRUE(c.write(file));
        EXPECT_TRUE(victim.untouched());
        EXPECT_TRUE(testing::is_own_plain_file(file));
        EXPECT_EQ(testing::read_file(file), c.written);
        std::filesystem::remove(file);
    }
}

// Wine keeps no access list of a file (it shows one made from the Unix mode), so what is checked
// here is the list the program applies, and that applying it to each kind of write succeeds.
TEST(WindowsOwnFiles, TheMachinesTempFilesCarryTheUsersAndTheAdministratorsAccessList) {
    const auto& bytes = windows_files::own_access_list();
    ASSERT_FALSE(bytes.empty());
    auto* acl = reinterpret_cast<PACL>(const_cast<BYTE*>(bytes.data()));
    ASSERT_TRUE(IsValidAcl(acl));
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
    ASSERT_EQ(size.AceCount, 2u) << "no one else, and nothing inherited";

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[256];
    DWORD length = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &length));
    CloseHandle(token);
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof administrators;
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size));
    const PSID expected[] = {reinterpret_cast<TOKEN_USER*>(user)->User.Sid, administrators};
    for (DWORD i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &ace));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Header.AceFlags, 0) << "inherited by nothing";
        EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), expected[i]));
    }

    // Each way of writing there applies it and goes on.
    const auto file = in_machine_temp("acl.log");
    ASSERT_TRUE(append_to_file(file, "a"));
    ASSERT_TRUE(write_file_atomically(file, "b").ok());
    ASSERT_TRUE(append_to_file(file, "c"));
    EXPECT_EQ(testing::read_file(file), "bc");
    std::filesystem::remove(file);
}

TEST(WindowsFiles, PathTextOfUtf16) {
    EXPECT_EQ(path_text(std::filesystem::path(L"C:\\Пользователи\\\U0001F600")),
              "C:\\Пользователи\\\U0001F600");
    // A lone surrogate cannot be UTF-8.
    EXPECT_EQ(path_text(std::filesystem::path(std::wstring(L"a\xD800z"))), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_path("a\xFFz").native(), L"a\xFFFDz");
}

} // namespace
} // namespace tolvex::platform
