// The resources compiled into tolvex.exe, read back from the built file with the system's own
// readers: the manifest asks for administrator rights and per-monitor scaling, the version is the
// project's with the product's names, and the icon holds every size of the drawing's icon file.
#include "fixtures/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace tolvex {
namespace {

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(utf8_path(TOLVEX_PROGRAM).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module_) << TOLVEX_PROGRAM << ": " << GetLastError();
    }
    void TearDown() override {
        if (module_)
            FreeLibrary(module_);
    }

    // The bytes of one resource, or nothing.
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module_, name, type);
        HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module_, found))
                     : std::string();
    }

    HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, TheManifestAsksForAdministratorRightsAndPerMonitorScaling) {
    const std::string manifest = resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty());
    for (const char* part : {R"(<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>)",
                             ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

TEST_F(ProgramResources, TheVersionIsTheProjectsWithTheProductsNames) {
    const std::wstring program = utf8_path(TOLVEX_PROGRAM).wstring();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(program.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, DWORD(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // The fixed version's four numbers are the project's three and a zero.
    unsigned major = 0, minor = 0, patch = 0;
    ASSERT_EQ(std::sscanf(TOLVEX_PROGRAM_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    struct Entry {
        const wchar_t* name;
        const wchar_t* value;
    };
    for (const Entry& entry :
         {Entry{L"ProductName", L"Tolvex"}, Entry{L"ProductVersion", L"" TOLVEX_PROGRAM_VERSION},
          Entry{L"FileVersion", L"" TOLVEX_PROGRAM_VERSION}, Entry{L"CompanyName", L"Tolvex"},
          Entry{L"FileDescription", L"Tolvex VPN Desktop Client"},
          Entry{L"OriginalFilename", L"tolvex.exe"}}) {
        SCOPED_TRACE(path_text(entry.name));
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + entry.name;
        ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &size));
        EXPECT_EQ(std::wstring(value), entry.value);
    }
}

// An icon file is a directory of images; the program's icon group lists the same sizes.
TEST_F(ProgramResources, TheIconHoldsEverySizeOfTheIconFile) {
    const auto sizes = [](const std::string& directory, std::size_t entry_size) {
        std::vector<int> found;
        const auto count = std::uint8_t(directory.at(4)) | std::uint8_t(directory.at(5)) << 8;
        for (int i = 0; i < count; ++i) {
            const int width = std::uint8_t(directory.at(6 + i * entry_size));
            found.push_back(width == 0 ? 256 : width);
        }
        return found;
    };
    const std::string group = resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const std::vector<int> in_program = sizes(group, 14);
    EXPECT_EQ(in_program, sizes(testing::read_file(utf8_path(TOLVEX_ICON_FILE)), 16));
    EXPECT_EQ(in_program, (std::vector<int>{16, 24, 32, 48, 256}));
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
    EXPECT_TRUE(icon);
    if (icon)
        DestroyIcon(icon);
}

} // namespace
} // namespace tolvex
