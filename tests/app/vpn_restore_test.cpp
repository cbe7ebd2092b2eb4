/*
 * Checks the record that lets the app reconnect its VPN at the next start. save_vpn_restore writes
 * the last connection's parameters as JSON with sorted keys while the tunnel runs, and deletes the
 * record when it does not. load_vpn_restore reads the record once and deletes it, accepting the
 * JSON form, an older JSON form or a plain URL. Folders, symbolic or hard links, records over
 * kVpnRestoreMaxBytes and invalid UTF-8 are left in place and restore nothing. Planted links are
 * never written through, failures to write or delete are logged as warnings, and without an
 * app-data folder nothing is written or read.
 */
#include "app/vpn_restore.h"
#include "base/io_error.h"
#include "fixtures/log_capture.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"
#include "platform/fs.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using engine::ConnectParams;
using testing::read_file;
using testing::write_file;

// Only the app-data folder is set, which is where the record is kept. An empty path stands for no
// folder.
AppHandle app_in(const std::filesystem::path& app_data) {
    platform::Paths paths;
    paths.app_data = app_data;
    return AppHandle(Deployment{}, paths);
}

// Members are initialized in declaration order, so dir exists before app and record are built from
// its path.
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
        std::optional<ConnectParams> last;
        const char* after; // nullptr: no record
    };
    const std::vector<Case> cases = {
        {"connected with every choice", nullptr, true,
         ConnectParams{"https://h/s?a=1", false, {"torrent.exe"}, {"a", "b"}, "de.example"},
         R"({"bypass_ru":false,"excluded_apps":["torrent.exe"],"excluded_domains":["a","b"],)"
         R"("preferred_relay_host":"de.example","url":"https://h/s?a=1"})"},
        {"connected without a relay host or exclusions", "old", true, ConnectParams{"U"},
         R"({"bypass_ru":true,"excluded_apps":[],"excluded_domains":[],"url":"U"})"},
        {"escapes and non-ASCII", nullptr, true,
         ConnectParams{"q\"\\\n\x01", true, {"\xD0\xB0.exe"}, {"\xD1\x80\xD1\x84"}},
         "{\"bypass_ru\":true,\"excluded_apps\":[\"\xD0\xB0.exe\"],\"excluded_domains\":["
         "\"\xD1\x80\xD1\x84\"],"
         "\"url\":\"q\\\"\\\\\\n\\u0001\"}"},
        {"invalid UTF-8 is replaced", nullptr, true, ConnectParams{"a\xFF", true, {}, {}, "r\xFF"},
         "{\"bypass_ru\":true,\"excluded_apps\":[],\"excluded_domains\":[],\"preferred_relay_host\":"
         "\"r\xEF\xBF\xBD\","
         "\"url\":\"a\xEF\xBF\xBD\"}"},
        {"not connected deletes", "old", false, ConnectParams{"U", true, {}, {"a"}}, nullptr},
        {"not connected without a record", nullptr, false, std::nullopt, nullptr},
        {"running without a last connect leaves it", "old bytes", true, std::nullopt, "old bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record);
        if (c.before)
            write_file(record, c.before);
        save_vpn_restore(app, c.running, c.last);
        if (c.after) {
            EXPECT_EQ(read_file(record), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(record));
        }
        // Counting the folder's entries shows that the write leaves the record alone, with no
        // temporary file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), c.after ? 1 : 0)
            << "no temporary file is left beside the record";
    }
}

// Loading deletes the record whatever it contains, so each case also checks that a second load
// finds nothing.
TEST_F(VpnRestoreRecord, StartReadsAndConsumesTheRecord) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<ConnectParams> restored;
    };
    // Missing or mistyped members take their defaults: bypass on, no apps or domains, no relay
    // host. The url is trimmed, but array strings are kept as written, even blank ones, and
    // non-string entries are dropped. Text that is not JSON with a string url is taken whole,
    // trimmed, as the URL. A blank URL restores nothing.
    const std::vector<Case> cases = {
        {"written form",
         R"({"bypass_ru":false,"excluded_apps":["torrent.exe"],"excluded_domains":["a","b"],)"
         R"("preferred_relay_host":"de.example","url":"U"})",
         ConnectParams{"U", false, {"torrent.exe"}, {"a", "b"}, "de.example"}},
        // An older version's record: the bypass on, no applications, the first server.
        {"older written form", R"({"excluded_domains":["a","b"],"url":"U"})",
         ConnectParams{"U", true, {}, {"a", "b"}}},
        {"members in any order, others ignored",
         R"( {"url":"U","x":[1],"bypass_ru":false,"excluded_domains":[]} )", ConnectParams{"U", false}},
        {"url trimmed, non-strings skipped",
         R"({"url":"  U  ","excluded_domains":["a",1,"b",null," c ",""],"excluded_apps":[2,"x.exe"]})",
         ConnectParams{"U", true, {"x.exe"}, {"a", "b", " c ", ""}}},
        {"members of another type count as missing",
         R"({"url":"U","bypass_ru":"false","excluded_apps":"x.exe","excluded_domains":"a","preferred_relay_host":5})",
         ConnectParams{"U"}},
        {"plain-text form", "\n  https://h/sub  \r\n", ConnectParams{"https://h/sub"}},
        {"JSON without a string url is plain text", R"({"x":1})", ConnectParams{R"({"x":1})"}},
        {"url of another type is plain text", R"({"url":5})", ConnectParams{R"({"url":5})"}},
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
    // The victim is a file outside the record whose contents must never change.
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
        // A case this system cannot set up, such as a link kind it lacks, is skipped.
        if (!c.plant())
            continue;
        // Comparing symlink_status before and after shows that the record, or the link itself, is
        // neither deleted nor replaced.
        const auto before = std::filesystem::symlink_status(record).type();
        EXPECT_EQ(load_vpn_restore(app), std::nullopt);
        EXPECT_EQ(std::filesystem::symlink_status(record).type(), before) << "the record stays";
        EXPECT_TRUE(victim.untouched());
    }

    // Up to the cap the record is read as any other.
    const std::string url = "https://h/" + std::string(kVpnRestoreMaxBytes - 10, 'a');
    std::filesystem::remove_all(record);
    write_file(record, url);
    EXPECT_EQ(load_vpn_restore(app), ConnectParams{url});
}

// A record that cannot be written leaves no restore for the next start, and one that cannot be
// deleted restores a tunnel the user had ended: the log says so. A folder that is not empty takes
// the record's name.
TEST_F(VpnRestoreRecord, ARecordThatCannotBeWrittenOrDeletedIsLogged) {
    // A non-empty folder at the record's name makes writing the file fail, and makes deleting it
    // fail too, since remove deletes only empty folders.
    std::filesystem::create_directories(record / "occupied");
    // The system's own refusals of the two steps, as the log must carry them.
    const auto write_refused = platform::write_file_atomically(record, "x");
    ASSERT_FALSE(write_refused.ok());
    std::error_code delete_refused;
    ASSERT_FALSE(std::filesystem::remove(record, delete_refused));
    ASSERT_TRUE(delete_refused);
    struct Case {
        const char* name;
        bool running;
        std::string line;
    };
    // A running tunnel tries to write and logs the write error; a stopped one tries to delete and
    // logs io_error_text of the delete error.
    const std::vector<Case> cases{
        {"quit while connected", true, "WARN vpn_restore not written: " + write_refused.error()},
        {"quit while not connected", false, "WARN vpn_restore not deleted: " + io_error_text(delete_refused)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::LogCapture log;
        save_vpn_restore(app, c.running, ConnectParams{"U"});
        EXPECT_EQ(log.leveled(logging::kLibTarget), std::vector<std::string>{c.line});
        EXPECT_TRUE(std::filesystem::is_directory(record / "occupied"));
    }
    // With the folder gone there is nothing to delete, and a missing record must log nothing.
    std::filesystem::remove_all(record);
    const testing::LogCapture log;
    save_vpn_restore(app, false, std::nullopt);
    EXPECT_TRUE(log.leveled(logging::kLibTarget).empty()) << "no record to delete is no failure";
}

// At the record's name and at the name its temporary file had before.
TEST_F(VpnRestoreRecord, ExitWritesThroughNoPlantedLink) {
    // Each link kind is planted in turn at the record's name and at vpn_restore.tmp. The save must
    // put the user's own plain file, holding the JSON, at the record's name and leave the victim
    // as it was.
    for (const char* name : {"vpn_restore", "vpn_restore.tmp"})
        for (const auto kind : testing::kLinkKinds) {
            SCOPED_TRACE(std::string(name) + ", " + std::string(link_kind_name(kind)));
            const testing::Victim victim(dir / "victim");
            if (!plant_link(kind, dir / name, victim))
                continue;
            save_vpn_restore(app, true, ConnectParams{"U"});
            EXPECT_TRUE(victim.untouched());
            EXPECT_TRUE(testing::is_own_plain_file(record));
            EXPECT_EQ(read_file(record),
                      R"({"bypass_ru":true,"excluded_apps":[],"excluded_domains":[],"url":"U"})");
            // Removing the planted name readies the next kind; at the record's own name this also
            // removes the written record.
            std::filesystem::remove(dir / name);
        }
}

// A record written at exit loads back as the same parameters, every field included.
TEST_F(VpnRestoreRecord, WrittenRecordReadsBack) {
    const ConnectParams connection{"https://h/s", false, {"a.exe", "b.exe"}, {"x.ru", "y.com"}, "de.example"};
    save_vpn_restore(app, true, connection);
    EXPECT_EQ(load_vpn_restore(app), connection);
}

// Without an app-data folder there is no record path, so saving does nothing and loading finds
// nothing.
TEST(VpnRestoreRecordPath, NoFolderMeansNoRecord) {
    const AppHandle app = app_in({});
    EXPECT_EQ(vpn_restore_path(app), std::nullopt);
    save_vpn_restore(app, true, ConnectParams{"U"});
    EXPECT_EQ(load_vpn_restore(app), std::nullopt);
}

// Saving does not create a missing app-data folder, so no record appears there.
TEST(VpnRestoreRecordPath, MissingFolderIsNotCreated) {
    testing::TempDir dir;
    const AppHandle app = app_in(dir / "absent");
    save_vpn_restore(app, true, ConnectParams{"U"});
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

} // namespace
} // namespace tolvex
