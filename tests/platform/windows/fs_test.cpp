#include "base/io_error.h"
#include "base/path_text.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/windows/os_error.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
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

    errno = 0;
    std::ofstream missing(dir / "missing" / "file.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(io_error_text(last_file_error()), system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");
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

TEST(WindowsFiles, PathTextOfUtf16) {
    EXPECT_EQ(path_text(std::filesystem::path(L"C:\\Пользователи\\\U0001F600")),
              "C:\\Пользователи\\\U0001F600");
    // A lone surrogate cannot be UTF-8.
    EXPECT_EQ(path_text(std::filesystem::path(std::wstring(L"a\xD800z"))), "a\xEF\xBF\xBDz");
    EXPECT_EQ(utf8_path("a\xFFz").native(), L"a\xFFFDz");
}

} // namespace
} // namespace tolvex::platform
