// The Windows Installer package as a user meets it, under Wine's msiexec: installed, it puts the
// program, the engine beside it where the program looks for it, the rule-set in the resource
// folder and a Start-menu entry on the machine; the next version's package replaces it in place,
// after which the older one is refused; removed, it leaves nothing behind.
#include "base/path_text.h"
#include "core/app_handle.h"
#include "engine/process.h"
#include "fixtures/known_folder.h"
#include "fixtures/temp_dir.h"
#include "platform/process.h"
#include "platform/windows/child.h"

#include <gtest/gtest.h>
#include <windows.h>
// These build on the declarations of windows.h.
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;
using testing::known_folder;

// The package's upgrade code: every version of the program shares it.
constexpr const wchar_t* kUpgradeCode = L"{CBC3172D-CC8A-43F4-AB85-1657EDE75806}";

std::vector<std::wstring> installed_products() {
    std::vector<std::wstring> products;
    wchar_t code[39];
    for (DWORD i = 0; MsiEnumRelatedProductsW(kUpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i)
        products.emplace_back(code);
    return products;
}

// msiexec of the system folder without its user interface; its exit code.
std::uint32_t msiexec(const std::string& action, const std::string& package) {
    const auto run = platform::run_tool(
        {platform::windows_system_tool(platform::system_folder(), "msiexec.exe"), action, package, "/qn"},
        300s);
    EXPECT_TRUE(run.ok()) << run.error();
    return run.ok() ? run->exit_code : 1;
}

// A package of the build by its Windows path: msiexec reads a leading "/" as a switch.
std::string windows_path(const char* file) {
    return path_text(std::filesystem::absolute(utf8_path(file)));
}

std::string file_version(const std::filesystem::path& file) {
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (info.empty() || !GetFileVersionInfoW(file.c_str(), 0, DWORD(info.size()), info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size))
        return {};
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

// The Start-menu entry: the machine's, or, where the installer keeps shortcuts per user (Wine's
// does), the user's. Empty when there is none.
std::filesystem::path start_menu_entry() {
    for (REFKNOWNFOLDERID folder : {FOLDERID_CommonPrograms, FOLDERID_Programs})
        if (const auto entry = known_folder(folder) / L"Tolvex.lnk"; std::filesystem::exists(entry))
            return entry;
    return {};
}

// Where a shortcut leads.
std::filesystem::path shortcut_target(const std::filesystem::path& shortcut) {
    std::filesystem::path target;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return target;
    IPersistFile* file = nullptr;
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
            target = path;
        file->Release();
    }
    link->Release();
    return target;
}

class WindowsPackage : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // What an earlier run may have left installed.
        for (const auto& product : installed_products())
            msiexec("/x", path_text(product));
        ASSERT_TRUE(installed_products().empty());
    }
    void TearDown() override { CoUninitialize(); }

    const std::filesystem::path folder = known_folder(FOLDERID_ProgramFiles) / L"Tolvex";
};

TEST_F(WindowsPackage, InstallsUpgradesInPlaceAndRemovesItself) {
    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_PACKAGE)), 0u);
    EXPECT_EQ(file_version(folder / L"tolvex.exe"), TOLVEX_PROGRAM_VERSION);
    EXPECT_EQ(testing::read_file(folder / L"sing-box.exe"),
              testing::read_file(utf8_path(TOLVEX_STANDIN_ENGINE)));
    EXPECT_EQ(testing::read_file(folder / L"resources" / L"geoip-ru.srs"),
              testing::read_file(utf8_path(TOLVEX_RULESET_RESOURCE)));
    platform::Paths paths;
    paths.exe_dir = folder;
    paths.resources = folder / L"resources";
    const auto engine = engine::find_singbox_binary(AppHandle(Deployment{}, paths));
    ASSERT_TRUE(engine.ok()) << engine.error();
    EXPECT_EQ(*engine, folder / L"sing-box.exe");
    const auto entry = start_menu_entry();
    ASSERT_FALSE(entry.empty());
    EXPECT_TRUE(platform::same_path(path_text(shortcut_target(entry)), path_text(folder / L"tolvex.exe"),
                                    platform::PathStyle::Windows));
    const auto first = installed_products();
    ASSERT_EQ(first.size(), 1u);

    // The next version takes the place of this one: one product, its program the new one.
    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_NEXT_PACKAGE)), 0u);
    EXPECT_EQ(file_version(folder / L"tolvex.exe"), TOLVEX_NEXT_VERSION);
    const auto upgraded = installed_products();
    ASSERT_EQ(upgraded.size(), 1u);
    EXPECT_NE(upgraded, first);
    EXPECT_NE(msiexec("/i", windows_path(TOLVEX_PACKAGE)), 0u)
        << "an older package never replaces a newer one";
    EXPECT_EQ(file_version(folder / L"tolvex.exe"), TOLVEX_NEXT_VERSION);

    ASSERT_EQ(msiexec("/x", windows_path(TOLVEX_NEXT_PACKAGE)), 0u);
    EXPECT_TRUE(installed_products().empty());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(start_menu_entry().empty());
}

} // namespace
} // namespace tolvex
