#include "app/vpn_restore.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using testing::read_file;
using testing::write_file;

AppHandle app_in(const std::filesystem::path& app_data) {
    platform::Paths paths;
    paths.app_data = app_data;
    return AppHandle(Deployment{}, paths);
}

class VpnRestoreRecord : public ::testing::Test {
protected:
    testing::TempDir dir;
    AppHandle app = app_in(dir.path());
    std::filesystem::path record = dir / "vpn_restore";
};

TEST_F(VpnRestoreRecord, ExitWritesDeletesOrKeepsTheRecord) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no record
        bool running;
        std::optional<std::string> url;
        std::vector<std::string> domains;
        const char* after; // nullptr: no record
    };
    const std::vector<Case> cases = {
        {"connected with domains",
         nullptr,
         true,
         "https://h/s?a=1",
         {"a", "b"},
         R"({"excluded_domains":["a","b"],"url":"https://h/s?a=1"})"},
        {"connected without domains", "old", true, "U", {}, R"({"excluded_domains":[],"url":"U"})"},
        {"escapes and non-ASCII",
         nullptr,
         true,
         "q\"\\\n\x01",
         {"\xD1\x80\xD1\x84"},
         "{\"excluded_domains\":[\"\xD1\x80\xD1\x84\"],\"url\":\"q\\\"\\\\\\n\\u0001\"}"},
        {"invalid UTF-8 is replaced",
         nullptr,
         true,
         "a\xFF",
         {},
         "{\"excluded_domains\":[],\"url\":\"a\xEF\xBF\xBD\"}"},
        {"not connected deletes", "old", false, "U", {"a"}, nullptr},
        {"not connected without a record", nullptr, false, std::nullopt, {}, nullptr},
        {"running without URL leaves it", "old bytes", true, std::nullopt, {"a"}, "old bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record);
        if (c.before)
            write_file(record, c.before);
        save_vpn_restore(app, c.running, c.url, c.domains);
        if (c.after) {
            EXPECT_EQ(read_file(record), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(record));
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), c.after ? 1 : 0)
            << "no temporary file is left beside the record";
    }
}

TEST_F(VpnRestoreRecord, StartReadsAndConsumesTheRecord) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<VpnRestore> restored;
    };
    const std::vector<Case> cases = {
        {"written form", R"({"excluded_domains":["a","b"],"url":"U"})", VpnRestore{"U", {"a", "b"}}},
        {"members in any order, others ignored", R"( {"url":"U","x":[1],"excluded_domains":[]} )",
         VpnRestore{"U", {}}},
        {"url trimmed, non-strings skipped",
         R"({"url":"  U  ","excluded_domains":["a",1,"b",null," c ",""]})",
         VpnRestore{"U", {"a", "b", " c ", ""}}},
        {"excluded_domains not an array", R"({"url":"U","excluded_domains":"a"})", VpnRestore{"U", {}}},
        {"plain-text form", "\n  https://h/sub  \r\n", VpnRestore{"https://h/sub", {}}},
        {"JSON without a string url is plain text", R"({"x":1})", VpnRestore{R"({"x":1})", {}}},
        {"url of another type is plain text", R"({"url":5})", VpnRestore{R"({"url":5})", {}}},
        {"blank url", R"({"url":" \t ","excluded_domains":["a"]})", std::nullopt},
        {"empty record", "", std::nullopt},
        {"white space alone", " \n\t\xE3\x80\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(record, c.text);
        EXPECT_EQ(load_vpn_restore(app), c.restored);
        EXPECT_FALSE(std::filesystem::exists(record));
        EXPECT_EQ(load_vpn_restore(app), std::nullopt) << "a record restores once";
    }
}

TEST_F(VpnRestoreRecord, UnreadableRecordStaysInPlace) {
    const testing::Victim victim(dir / "victim", "https://elsewhere.example/sub");
    struct Case {
        const char* name;
        std::function<bool()> plant; // false: this system cannot plant it
    };
    const std::vector<Case> cases = {
        {"not UTF-8",
         [&] {
             write_file(record, "https://h/\xFF");
             return true;
         }},
        {"a folder", [&] { return std::filesystem::create_directory(record); }},
        {"one byte past the cap",
         [&] {
             write_file(record, "https://h/" + std::string(kVpnRestoreMaxBytes - 9, 'a'));
             return true;
         }},
        {"a symbolic link", [&] { return plant_link(testing::LinkKind::Symbolic, record, victim); }},
        {"a hard link", [&] { return plant_link(testing::LinkKind::Hard, record, victim); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(record);
        if (!c.plant())
            continue;
        const auto before = std::filesystem::symlink_status(record).type();
        EXPECT_EQ(load_vpn_restore(app), std::nullopt);
        EXPECT_EQ(std::filesystem::symlink_status(record).type(), before) << "the record stays";
        EXPECT_TRUE(victim.untouched());
    }

    // Up to the cap the record is read as any other.
    const std::string url = "https://h/" + std::string(kVpnRestoreMaxBytes - 10, 'a');
    std::filesystem::remove_all(record);
    write_file(record, url);
    EXPECT_EQ(load_vpn_restore(app), (VpnRestore{url, {}}));
}

// At the record's name and at the name its temporary file had before.
TEST_F(VpnRestoreRecord, ExitWritesThroughNoPlantedLink) {
    for (const char* name : {"vpn_restore", "vpn_restore.tmp"})
        for (const auto kind : testing::kLinkKinds) {
            SCOPED_TRACE(std::string(name) + ", " + std::string(link_kind_name(kind)));
            const testing::Victim victim(dir / "victim");
            if (!plant_link(kind, dir / name, victim))
                continue;
            save_vpn_restore(app, true, "U", {});
            EXPECT_TRUE(victim.untouched());
            EXPECT_TRUE(testing::is_own_plain_file(record));
            EXPECT_EQ(read_file(record), R"({"excluded_domains":[],"url":"U"})");
            std::filesystem::remove(dir / name);
        }
}

TEST_F(VpnRestoreRecord, WrittenRecordReadsBack) {
    save_vpn_restore(app, true, "https://h/s", {"x.ru", "y.com"});
    EXPECT_EQ(load_vpn_restore(app), (VpnRestore{"https://h/s", {"x.ru", "y.com"}}));
}

TEST(VpnRestoreRecordPath, NoFolderMeansNoRecord) {
    const AppHandle app = app_in({});
    EXPECT_EQ(vpn_restore_path(app), std::nullopt);
    save_vpn_restore(app, true, "U", {});
    EXPECT_EQ(load_vpn_restore(app), std::nullopt);
}

TEST(VpnRestoreRecordPath, MissingFolderIsNotCreated) {
    testing::TempDir dir;
    const AppHandle app = app_in(dir / "absent");
    save_vpn_restore(app, true, "U", {});
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

} // namespace
} // namespace tolvex
