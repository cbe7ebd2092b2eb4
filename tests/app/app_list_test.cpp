#include "app/app_list.h"
#include "fixtures/scoped_env.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace tolvex {
namespace {

using Apps = std::vector<AppEntry>;
namespace fs = std::filesystem;

// Roots r1 and r2 of a temporary tree, with the Windows rule.
class AppListWalk : public ::testing::Test {
protected:
    platform::ProgramFiles windows_rule() const { return {{dir / "r1", dir / "r2"}, ".exe", '\\'}; }
    void files(std::initializer_list<const char*> paths) {
        for (const char* p : paths)
            testing::write_file(dir / p, "MZ");
    }
    testing::TempDir dir;
};

TEST_F(AppListWalk, SkipRulesNamesSortAndDeduplication) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        Apps expected;
    };
    const std::vector<Case> cases = {
        {"top-level skip list only directly in a root, any letter case",
         {"r1/Common Files/Foo/foo.exe", "r1/Bar/Common Files/bar.exe", "r2/WINDOWS NT/nt.exe",
          "r2/WindowsApps/store.exe", "r1/Windows Defender Advanced Threat Protection/atp.exe"},
         {{"bar", "bar.exe"}, {"store", "store.exe"}}},
        {"version-number folders at every depth",
         {"r1/1.2/a.exe", "r1/Foo/2.0.1/b.exe", "r1/Foo/2023/c.exe", "r1/Foo/5./d.exe", "r1/Foo/5.x/e.exe",
          "r1/.NET/f.exe", "r1/a1.2/g.exe", "r1/1a.0/h.exe", "r1/7-Zip/i.exe"},
         {{"c", "c.exe"}, {"f", "f.exe"}, {"g", "g.exe"}, {"h", "h.exe"}, {"i", "i.exe"}}},
        {"repeated file names carry their folder",
         {"r1/A/setup.exe", "r1/B/C/setup.exe"},
         {{"setup (A)", "setup.exe"}, {"setup (B\\C)", "setup.exe"}}},
        {"letter case of file names counts as the same name",
         {"r1/X/Tool.EXE", "r1/Y/tool.exe"},
         {{"Tool (X)", "Tool.EXE"}, {"tool (Y)", "tool.exe"}}},
        {"same relative file in both roots is listed once",
         {"r1/Foo/foo.exe", "r2/Foo/foo.exe"},
         {{"foo (Foo)", "foo.exe"}}},
        {"duplicate directly in a root has an empty folder part",
         {"r1/x.exe", "r2/x.exe", "r2/Sub/x.exe"},
         {{"x ()", "x.exe"}, {"x (Sub)", "x.exe"}}},
        {"a file named .exe has an empty name", {"r1/.exe"}, {{"", ".exe"}}},
        {"only .exe files, any case",
         {"r1/app.exe.bak", "r1/app.ex", "r1/APP.EXE", "r1/readme.txt", "r1/exe"},
         {{"APP", "APP.EXE"}}},
        {"sorted without regard to letter case",
         {"r1/gamma.exe", "r1/Beta.exe", "r2/alpha.exe", "r1/\xD0\x90\xD0\xB1.exe",
          "r1/\xD0\xB0\xD0\xB0.exe"},
         {{"alpha", "alpha.exe"},
          {"Beta", "Beta.exe"},
          {"gamma", "gamma.exe"},
          {"\xD0\xB0\xD0\xB0", "\xD0\xB0\xD0\xB0.exe"},
          {"\xD0\x90\xD0\xB1", "\xD0\x90\xD0\xB1.exe"}}},
        {"own executable left out in every folder, any case",
         {"r1/TOLVEX.exe", "r2/Other/tolvex.EXE", "r1/keep.exe"},
         {{"keep", "keep.exe"}}},
        {"hidden files and folders are walked",
         {"r1/.hidden/h.exe", "r1/.h.exe"},
         {{".h", ".h.exe"}, {"h", "h.exe"}}},
        {"invalid UTF-8 names become U+FFFD, the folder is still entered",
         {"r1/bad\xFF/a\xFE.exe"},
         {{"a\xEF\xBF\xBD", "a\xEF\xBF\xBD.exe"}}},
        {"no roots at all", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "r1");
        fs::remove_all(dir / "r2");
        for (const char* f : c.files)
            testing::write_file(dir / f, "MZ");
        EXPECT_EQ(list_apps(windows_rule(), "tolvex.exe"), c.expected);
    }
}

TEST_F(AppListWalk, LinksAreNeverListedOrEntered) {
    files({"r1/Real/real.exe", "outside/target.exe", "outside/Dir/inner.exe"});
    fs::create_symlink(dir / "outside" / "target.exe", dir / "r1" / "Real" / "link.exe");
    fs::create_directory_symlink(dir / "outside" / "Dir", dir / "r1" / "Junction");
    fs::create_directory_symlink(dir / "r1", dir / "r1" / "Real" / "Loop"); // would loop if entered
    EXPECT_EQ(list_apps(windows_rule(), ""), (Apps{{"real", "real.exe"}}));
}

TEST_F(AppListWalk, FolderExecutablesComeBeforeTheirSubfoldersDepthFirst) {
    files({"r1/A/B/deep.exe", "r1/A/mid.exe", "r1/top.exe"});
    std::vector<FoundExe> found;
    collect_exe_files(dir / "r1", "", "", true, windows_rule(), found);
    EXPECT_EQ(found, (std::vector<FoundExe>{{"", "top.exe"}, {"A", "mid.exe"}, {"A\\B", "deep.exe"}}));
}

TEST(AppList, DesktopEntryNamesTheApplicationAndItsProgram) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<AppEntry> expected;
    };
    const std::string head = "[Desktop Entry]\nType=Application\n";
    const std::vector<Case> cases = {
        {"name and program", head + "Name=Firefox\nExec=firefox %u\n", AppEntry{"Firefox", "firefox"}},
        {"the program's file name, field codes removed",
         head + "Name=Files\nExec=/usr/bin/nautilus --new-window %U\n", AppEntry{"Files", "nautilus"}},
        {"a quoted program with blanks and escapes",
         head + "Name=Tool\nExec=\"/opt/My Tools/run \\\"x\\\"\" --flag\n", AppEntry{"Tool", "run \"x\""}},
        {"blanks around the equals sign, CR LF lines",
         "[Desktop Entry]\r\nType = Application\r\nName = Gimp\r\nExec = gimp-2.10 %F\r\n",
         AppEntry{"Gimp", "gimp-2.10"}},
        {"env and its variables passed over", head + "Name=Game\nExec=env LANG=C VAR=1 /usr/games/game\n",
         AppEntry{"Game", "game"}},
        {"escapes in the name", head + "Name=Big\\sEditor\nExec=editor\n", AppEntry{"Big Editor", "editor"}},
        {"a doubled percent sign is kept", head + "Name=P\nExec=100%%tool\n", AppEntry{"P", "100%tool"}},
        {"the unlocalised name", head + "Name[ru]=Браузер\nName=Browser\nExec=browser\n",
         AppEntry{"Browser", "browser"}},
        {"only the main group counts",
         head + "Name=Main\nExec=main\n[Desktop Action new]\nName=New\nExec=other\nNoDisplay=true\n",
         AppEntry{"Main", "main"}},
        {"comments and blank lines", "# c\n\n" + head + "# Name=No\nName=Yes\nExec=yes\n",
         AppEntry{"Yes", "yes"}},
        {"NoDisplay", head + "Name=Helper\nExec=helper\nNoDisplay=true\n", std::nullopt},
        {"Hidden", head + "Name=Gone\nExec=gone\nHidden=true\n", std::nullopt},
        {"a link, not an application", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x.test\n",
         std::nullopt},
        {"no type", "[Desktop Entry]\nName=X\nExec=x\n", std::nullopt},
        {"no name", head + "Exec=x\n", std::nullopt},
        {"no program", head + "Name=X\nExec=%u\n", std::nullopt},
        {"keys outside the main group", "[Other]\nType=Application\nName=X\nExec=x\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_desktop_entry(c.text), c.expected);
    }
}

// On Linux the list is the desktop's own: the applications its menus show, by the XDG desktop
// entries of the user's data folder and then the system's, the user's entry winning.
TEST_F(AppListWalk, LinuxListsTheDesktopEntriesOfTheDataFolders) {
    const auto entry = [&](const std::string& file, const std::string& body) {
        testing::write_file(dir / file, "[Desktop Entry]\nType=Application\n" + body);
    };
    entry("home/applications/firefox.desktop", "Name=Firefox\nExec=/usr/lib/firefox/firefox %u\n");
    entry("home/applications/helper.desktop", "Name=Helper\nExec=helper\nNoDisplay=true\n");
    entry("system/applications/firefox.desktop", "Name=Old Firefox\nExec=firefox-old\n");
    entry("home/applications/gone.desktop", "Name=Gone\nExec=gone\nHidden=true\n");
    entry("system/applications/gone.desktop", "Name=Gone\nExec=gone\n");
    entry("more/applications/kde/konsole.desktop", "Name=Konsole\nExec=konsole\n");
    testing::write_file(dir / "more/applications/readme.txt", "[Desktop Entry]\nName=No entry\nExec=no\n");
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", (dir / "home").string());
    env.set("XDG_DATA_DIRS", (dir / "system").string() + ":" + (dir / "more").string());
    EXPECT_EQ(list_apps(), (Apps{{"Firefox", "firefox"}, {"Konsole", "konsole"}}));
}

TEST(AppList, VersionFolderNames) {
    struct Case {
        const char* name;
        bool version;
    };
    static constexpr std::array cases = {
        Case{"1.0", true},    Case{"12.3.4", true}, Case{"2023.1", true},
        Case{"5.", true},     Case{"5.x", true},    Case{"2023", false},
        Case{".NET", false},  Case{"a1.2", false},  Case{"1a.0", false},
        Case{"7-Zip", false}, Case{"", false},      Case{"\xD9\xA1.0", false}, // Arabic-Indic one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_version_folder(c.name), c.version);
    }
}

TEST(AppList, OrderAndDeduplicationOfNeighbours) {
    EXPECT_TRUE(name_lowercase_less({"alpha", ""}, {"Beta", ""}));
    EXPECT_FALSE(name_lowercase_less({"Beta", ""}, {"beta", ""}));
    EXPECT_TRUE(name_lowercase_less({"ab", ""}, {"abc", ""}));
    EXPECT_TRUE(name_lowercase_less({"z", ""}, {"\xC3\xA9", ""})) << "code point order, not locale order";

    Apps apps = {{"a", "a.exe"}, {"a", "a.exe"}, {"a", "A.exe"}, {"b", "b.exe"}, {"a", "a.exe"}};
    dedup_apps(apps);
    EXPECT_EQ(apps, (Apps{{"a", "a.exe"}, {"a", "A.exe"}, {"b", "b.exe"}, {"a", "a.exe"}}));
}

TEST(AppList, EntryAsJson) {
    EXPECT_EQ(to_json(AppEntry{"Foo (Bar)", "foo.exe"}).dump(),
              R"x({"name":"Foo (Bar)","process_name":"foo.exe"})x");
}

} // namespace
} // namespace tolvex
