#include "access_list.h"
#include "base/io_error.h"
#include "base/path_text.h"
#include "fixtures/eventually.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows/folders.h"
#include "platform/windows/os_error.h"
#include "platform/windows/own_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>
#include <winioctl.h>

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

// A COM result names itself in hex; one that carries a Windows error has that error's message.
TEST(WindowsErrors, ComResultsCarryTheSystemsMessageAndTheResultInHex) {
    struct Case {
        HRESULT result;
        DWORD error;
        const char* hex;
    };
    for (const Case& c : {Case{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), ERROR_FILE_NOT_FOUND, "0x80070002"},
                          Case{HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED, "0x80070005"}}) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(hresult_text(c.result), system_message(c.error) + " (HRESULT " + c.hex + ")");
    }
    // Wine has no message for most COM results; the hex names it on every system.
    EXPECT_TRUE(hresult_text(E_NOINTERFACE).ends_with(" (HRESULT 0x80004002)"))
        << hresult_text(E_NOINTERFACE);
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

// One of the program's own files of a fixed name: where it lies, how the program writes it, and
// what it then holds.
struct OwnFileCase {
    const char* name;
    bool machine_temp; // else the application data folder
    std::function<bool(const std::filesystem::path&)> write;
    std::string written;
};

// A case goes by its name in the test's name and messages.
void PrintTo(const OwnFileCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<OwnFileCase>& own_file_cases() {
    const auto atomically = [](std::string bytes) {
        return [bytes](const std::filesystem::path& file) { return write_file_atomically(file, bytes).ok(); };
    };
    static const std::vector<OwnFileCase> cases{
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
    return cases;
}

// The program runs elevated and the machine's temporary folder is every user's: no user may point
// one of the engine's names at a file of the program's choosing, nor, with the user's rights, one
// of the application data folder's.
TEST(WindowsOwnFiles, AHardLinkAtAnEngineNameIsReplacedNeverWrittenThrough) {
    testing::TempDir dir;
    for (const auto& c : own_file_cases()) {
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

// The reparse points another user can make as Windows makes them: a symbolic link to a file, and a
// junction (a folder's mount point) to a folder.
enum class ReparsePoint { SymbolicLink, Junction };

void PrintTo(ReparsePoint kind, std::ostream* out) {
    *out << (kind == ReparsePoint::SymbolicLink ? "a symbolic link" : "a junction");
}

// What a try at planting one made: nothing else than the point, or the system's own account of
// what it did instead.
struct Planting {
    bool made = false;
    std::string instead;
};

Planting what_stands_at(const std::filesystem::path& at, const char* call) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {false, std::string(call) + " answered success and made nothing"};
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return {false, std::string(call) + " answered success and left a plain " +
                           ((attributes & FILE_ATTRIBUTE_DIRECTORY) ? "folder" : "file")};
    return {true, {}};
}

Planting plant_symbolic_link(const std::filesystem::path& at, const std::filesystem::path& file) {
    if (!CreateSymbolicLinkW(at.c_str(), file.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return {false, "CreateSymbolicLinkW failed: " + win32_error_text(GetLastError())};
    return what_stands_at(at, "CreateSymbolicLinkW");
}

// A mount point's reparse data: the tag, the data's length, then the target as the system names it
// ("\??\C:\...") and as it is shown, each ending in a NUL that the lengths leave out.
std::vector<BYTE> mount_point_data(const std::filesystem::path& folder) {
    const std::wstring shown = std::filesystem::absolute(folder).native();
    const std::wstring substitute = L"\\??\\" + shown;
    const auto bytes_of = [](const std::wstring& text) {
        return static_cast<WORD>(text.size() * sizeof(wchar_t));
    };
    const WORD names = bytes_of(substitute) + sizeof(wchar_t) + bytes_of(shown) + sizeof(wchar_t);
    const WORD fields[] = {0, bytes_of(substitute), static_cast<WORD>(bytes_of(substitute) + sizeof(wchar_t)),
                           bytes_of(shown)};
    std::vector<BYTE> data(8 + sizeof fields + names);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD length = static_cast<WORD>(sizeof fields + names);
    std::memcpy(data.data(), &tag, 4);
    std::memcpy(data.data() + 4, &length, 2);
    std::memcpy(data.data() + 8, fields, sizeof fields);
    std::memcpy(data.data() + 8 + sizeof fields, substitute.c_str(), bytes_of(substitute) + sizeof(wchar_t));
    std::memcpy(data.data() + 8 + sizeof fields + fields[2], shown.c_str(),
                bytes_of(shown) + sizeof(wchar_t));
    return data;
}

Planting plant_junction(const std::filesystem::path& at, const std::filesystem::path& folder) {
    if (!CreateDirectoryW(at.c_str(), nullptr))
        return {false, "CreateDirectoryW failed: " + win32_error_text(GetLastError())};
    const HANDLE handle = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {false, "the new folder could not be opened: " + win32_error_text(GetLastError())};
    auto data = mount_point_data(folder);
    DWORD returned = 0;
    const BOOL set = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, data.data(),
                                     static_cast<DWORD>(data.size()), nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (!set)
        return {false, "FSCTL_SET_REPARSE_POINT on a folder failed: " + win32_error_text(error)};
    return what_stands_at(at, "FSCTL_SET_REPARSE_POINT");
}

// Removes the name, never what it stands for.
void remove_name(const std::filesystem::path& at) {
    if (!DeleteFileW(at.c_str()))
        RemoveDirectoryW(at.c_str());
}

class WindowsOwnFilesAtAReparsePoint
    : public ::testing::TestWithParam<std::tuple<OwnFileCase, ReparsePoint>> {};

// Each name with each reparse point at it. Wine may make neither, and then the case is skipped with
// what Wine did instead; where one is made, the program replaces the point or refuses to write,
// and never writes through it.
TEST_P(WindowsOwnFilesAtAReparsePoint, IsReplacedOrRefusedNeverWrittenThrough) {
    const auto& [c, kind] = GetParam();
    testing::TempDir dir;
    const testing::Victim victim(dir / "victim");
    const auto elsewhere = dir / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const auto file = c.machine_temp ? in_machine_temp(c.name) : dir / "appdata" / c.name;
    std::filesystem::create_directories(file.parent_path());
    remove_name(file);
    const Planting planted = kind == ReparsePoint::SymbolicLink ? plant_symbolic_link(file, victim.path())
                                                                : plant_junction(file, elsewhere);
    if (!planted.made) {
        remove_name(file);
        GTEST_SKIP() << "no reparse point at " << path_text(file) << ": " << planted.instead;
    }
    const bool written = c.write(file);
    EXPECT_TRUE(victim.untouched());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing goes into the junction's folder";
    if (written) {
        EXPECT_TRUE(testing::is_own_plain_file(file));
        EXPECT_EQ(testing::read_file(file), c.written);
    }
    remove_name(file);
}

INSTANTIATE_TEST_SUITE_P(
    EachName, WindowsOwnFilesAtAReparsePoint,
    ::testing::Combine(::testing::ValuesIn(own_file_cases()),
                       ::testing::Values(ReparsePoint::SymbolicLink, ReparsePoint::Junction)),
    [](const ::testing::TestParamInfo<WindowsOwnFilesAtAReparsePoint::ParamType>& info) {
        std::string name = std::get<0>(info.param).name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
            '_');
        return name + (std::get<1>(info.param) == ReparsePoint::SymbolicLink ? "_SymbolicLink" : "_Junction");
    });

// Wine keeps no access list of a file (it shows one made from the Unix mode), so what is checked
// here is the list the program applies, that applying it to each kind of write succeeds, and, of
// the list read back, that it lets no one else in.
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
    EXPECT_EQ(testing::others_let_in(file), std::vector<std::string>{}) << "appended";
    ASSERT_TRUE(write_file_atomically(file, "b").ok());
    EXPECT_EQ(testing::others_let_in(file), std::vector<std::string>{}) << "written whole";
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
