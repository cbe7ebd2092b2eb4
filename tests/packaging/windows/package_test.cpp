// The Windows Installer package as a user meets it, under Wine's msiexec: installed, it puts the
// program, the engine beside it where the program looks for it, the rule-set in the resource
// folder and a Start-menu entry on the machine, and starts nothing; the next version's package,
// or another build of the same version, replaces it in place, after which an older one is
// refused; removed, it leaves nothing behind, not even the logon task the program registered.
// The task goes through the stand-in schtasks of the Wine tier, which keeps it as a file in a
// folder of the test's (TOLVEX_STANDIN_TASKS, inherited by msiexec). That an upgrade keeps the
// task shows only on Windows: Wine's msiexec removes the version before without telling it that
// an upgrade removes it.
#include "app/autostart.h"
#include "base/path_text.h"
#include "core/app_handle.h"
#include "engine/process.h"
#include "fixtures/known_folder.h"
#include "fixtures/scoped_env.h"
#include "fixtures/standin_tool/provided.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/windows/child.h"

#include <gtest/gtest.h>
#include <windows.h>
// These build on the declarations of windows.h.
#include <msi.h>
#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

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

// The entries of the system's list of installed programs that name the product.
std::size_t uninstall_entries() {
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                      KEY_READ | KEY_WOW64_64KEY, &list) != ERROR_SUCCESS)
        return 0;
    std::size_t entries = 0;
    wchar_t name[256];
    for (DWORD i = 0, size = 256;
         RegEnumKeyExW(list, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = 256) {
        wchar_t shown[256] = {};
        DWORD bytes = sizeof(shown);
        if (RegGetValueW(list, name, L"DisplayName", RRF_RT_REG_SZ, nullptr, shown, &bytes) ==
                ERROR_SUCCESS &&
            std::wstring_view(shown) == L"Tolvex")
            ++entries;
    }
    RegCloseKey(list);
    return entries;
}

// The processes whose program is the file.
std::size_t processes_of(const std::filesystem::path& program) {
    std::size_t found = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[MAX_PATH];
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, image, &size) &&
            platform::same_path(path_text(std::filesystem::path(image)), path_text(program),
                                platform::PathStyle::Windows))
            ++found;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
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
        const auto system_tool =
            utf8_path(platform::windows_system_tool(platform::system_folder(), "schtasks.exe"));
        const std::string standin =
            testing::read_file(platform::current_exe()->parent_path() / L"tolvex-standin-tool.exe");
        if (standin.empty() || testing::read_file(system_tool) != standin) {
            if (testing::wine_tier_provides_standins())
                FAIL() << "the Wine tier put no stand-in in the place of " << path_text(system_tool);
            GTEST_SKIP()
                << "the system's schtasks is not the stand-in (scripts/lib/wine-tests.sh puts it there)";
        }
        env.set("TOLVEX_STANDIN_TASKS", path_text(tasks.path()));
    }
    void TearDown() override { CoUninitialize(); }

    // The program's files where the program and its engine lookup find them, the Start-menu entry
    // leading to it, and one product of one entry in the list of installed programs.
    void expect_installed(const std::string& version) const {
        EXPECT_EQ(file_version(folder / L"tolvex.exe"), version);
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
        EXPECT_EQ(installed_products().size(), 1u);
        EXPECT_EQ(uninstall_entries(), 1u);
    }

    void expect_removed() const {
        EXPECT_TRUE(installed_products().empty());
        EXPECT_EQ(uninstall_entries(), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(start_menu_entry().empty());
        EXPECT_FALSE(task_registered()) << "the logon task would start a program that is gone";
    }

    // The logon task, as the installed program registers it.
    void register_task() const {
        Autostart autostart(
            platform::system_task_scheduler(platform::kToolTimeLimit), platform::system_user_registry(),
            [this] { return folder / L"tolvex.exe"; }, [](std::string_view) {});
        const auto registered = autostart.autostart_set(true);
        ASSERT_TRUE(registered.ok()) << registered.error();
        ASSERT_TRUE(task_registered());
    }
    bool task_registered() const { return std::filesystem::exists(tasks / "TolvexVpnAutostart.task"); }

    const std::filesystem::path folder = known_folder(FOLDERID_ProgramFiles) / L"Tolvex";
    testing::TempDir tasks;
    testing::ScopedEnv env;
};

TEST_F(WindowsPackage, InstallsUpgradesInPlaceAndRemovesItself) {
    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_PACKAGE)), 0u);
    expect_installed(TOLVEX_PROGRAM_VERSION);
    // Only the update asks the installer to start the program.
    EXPECT_EQ(processes_of(folder / L"tolvex.exe"), 0u);
    const auto first = installed_products();
    ASSERT_EQ(first.size(), 1u);

    // The next version takes the place of this one: one product, its program the new one.
    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_NEXT_PACKAGE)), 0u);
    expect_installed(TOLVEX_NEXT_VERSION);
    EXPECT_NE(installed_products(), first);
    EXPECT_NE(msiexec("/i", windows_path(TOLVEX_PACKAGE)), 0u)
        << "an older package never replaces a newer one";
    EXPECT_EQ(file_version(folder / L"tolvex.exe"), TOLVEX_NEXT_VERSION);

    register_task();
    ASSERT_EQ(msiexec("/x", windows_path(TOLVEX_NEXT_PACKAGE)), 0u);
    expect_removed();
}

// Two builds of one version differ in their product codes: the second replaces the first rather
// than being installed beside it.
TEST_F(WindowsPackage, AnotherBuildOfTheSameVersionReplacesTheInstalledOne) {
    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_PACKAGE)), 0u);
    const auto first = installed_products();
    ASSERT_EQ(first.size(), 1u);

    ASSERT_EQ(msiexec("/i", windows_path(TOLVEX_REBUILT_PACKAGE)), 0u);
    expect_installed(TOLVEX_PROGRAM_VERSION);
    EXPECT_NE(installed_products(), first);

    register_task();
    ASSERT_EQ(msiexec("/x", windows_path(TOLVEX_REBUILT_PACKAGE)), 0u);
    expect_removed();
}

} // namespace
} // namespace tolvex
