#include "base/path_text.h"
#include "fixtures/known_folder.h"
#include "fixtures/scoped_env.h"
#include "platform/fs.h"
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace tolvex::platform {
namespace {

using testing::known_folder;

TEST(WindowsPaths, TheUsersFoldersTheMachinesTempAndTheProgramsOwn) {
    testing::ScopedEnv env;
    env.set("USERPROFILE", "C:\\Users\\Анна");
    const Paths paths = resolve_paths("net.tolvex.vpn");
    EXPECT_EQ(paths.app_data, known_folder(FOLDERID_RoamingAppData) / L"net.tolvex.vpn");
    // Not elevated here: the process's own token names the user's folder.
    EXPECT_EQ(paths.local_app_data, known_folder(FOLDERID_LocalAppData));
    EXPECT_FALSE(paths.local_app_data.empty());
    EXPECT_EQ(path_text(paths.desktop), "C:\\Users\\Анна\\Desktop");

    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    EXPECT_EQ(paths.machine_temp, std::filesystem::path(std::wstring(windows, length)) / L"Temp");
    wchar_t temp[MAX_PATH + 1];
    EXPECT_EQ(paths.temp, std::filesystem::path(std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp))));
    EXPECT_EQ(paths.exe_dir, current_exe()->parent_path());
    EXPECT_EQ(paths.resources, paths.exe_dir / L"resources");
}

TEST(WindowsPaths, DesktopWithoutAProfileIsThePublicOne) {
    testing::ScopedEnv env;
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(path_text(resolve_paths("net.tolvex.vpn").desktop), "C:\\Users\\Public\\Desktop");
}

TEST(WindowsPaths, AnIdentifierOfAnyLettersIsOneFolderName) {
    const Paths paths = resolve_paths("net.толвекс.vpn");
    EXPECT_EQ(path_text(paths.app_data.filename()), "net.толвекс.vpn");
    EXPECT_EQ(paths.app_data.parent_path(), known_folder(FOLDERID_RoamingAppData));
}

} // namespace
} // namespace tolvex::platform
