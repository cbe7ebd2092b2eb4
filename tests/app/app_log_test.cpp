#include "app/app_log.h"
#include "fixtures/planted_link.h"
#include "fixtures/temp_dir.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

using logging::Level;
using std::chrono::system_clock;
using testing::read_file;
using testing::write_file;

const WallClock kClock = [] { return system_clock::time_point(std::chrono::seconds(1'740'816'942)); };

TEST(AppLog, LineForm) {
    struct Case {
        Level level;
        const char* line;
    };
    static constexpr std::array cases = {
        Case{Level::Error, "[2025-03-01][08:15:42][ERROR][tolvex_desktop_lib::singbox] msg\n"},
        Case{Level::Warn, "[2025-03-01][08:15:42][WARN][tolvex_desktop_lib::singbox] msg\n"},
        Case{Level::Info, "[2025-03-01][08:15:42][INFO][tolvex_desktop_lib::singbox] msg\n"},
        Case{Level::Debug, "[2025-03-01][08:15:42][DEBUG][tolvex_desktop_lib::singbox] msg\n"},
        Case{Level::Trace, "[2025-03-01][08:15:42][TRACE][tolvex_desktop_lib::singbox] msg\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(app_log_line(utc_date_time(1'740'816'942), c.level, logging::kSingboxTarget, "msg"),
                  c.line);
    }
}

// What the file holds after writing records of the given sizes into it, starting from a file of
// `existing` bytes, under a cap of 100 bytes.
TEST(AppLog, KeepsOneGenerationUnderTheCap) {
    const std::string line40 = app_log_line(utc_date_time(1'740'816'942), Level::Info, "t", "0123456");
    ASSERT_EQ(line40.size(), 40u);
    struct Case {
        const char* name;
        std::size_t existing;
        int records;
        std::size_t final_size;
    };
    static constexpr std::array cases = {
        Case{"no file, two records fit", 0, 2, 80},
        Case{"third record would exceed: begun anew", 0, 3, 40},
        Case{"existing file below the cap is kept", 20, 2, 100},
        Case{"existing file that reaches the cap is deleted at open", 100, 0, 0},
        Case{"existing file above the cap is deleted at open", 150, 1, 40},
        Case{"existing 61 bytes plus one record exceeds", 61, 1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const auto file = dir / "tolvex-app.log";
        if (c.existing > 0)
            write_file(file, std::string(c.existing, 'o'));
        AppLogFile log(file, kClock, 100);
        for (int i = 0; i < c.records; ++i)
            log.write(Level::Info, "t", "0123456");
        EXPECT_EQ(read_file(file).size(), c.final_size);
        if (c.final_size == 40) {
            EXPECT_EQ(read_file(file), line40);
        }
    }
}

TEST(AppLog, ARecordLargerThanTheCapIsStillWrittenToAnEmptyFile) {
    testing::TempDir dir;
    AppLogFile log(dir / "a.log", kClock, 10);
    log.write(Level::Warn, "t", "longer than ten bytes");
    log.write(Level::Warn, "t", "x");
    EXPECT_EQ(read_file(dir / "a.log"), app_log_line(utc_date_time(1'740'816'942), Level::Warn, "t", "x"));
}

// The log lies in the process's temporary folder, which others may write to (/tmp on Linux).
TEST(AppLog, APlantedLinkIsReplacedNeverWrittenThrough) {
    for (const auto kind : testing::kLinkKinds) {
        SCOPED_TRACE(link_kind_name(kind));
        testing::TempDir dir;
        const testing::Victim victim(dir / "victim");
        const auto file = dir / "tolvex-app.log";
        if (!plant_link(kind, file, victim))
            continue;
        AppLogFile log(file, kClock, 100);
        log.write(Level::Info, "t", "0123456");
        EXPECT_TRUE(victim.untouched());
        EXPECT_TRUE(testing::is_own_plain_file(file));
        EXPECT_EQ(read_file(file), app_log_line(utc_date_time(1'740'816'942), Level::Info, "t", "0123456"));
    }
}

// The real cap: a file of 2,000,000 bytes at start is deleted before the first new record.
TEST(AppLog, InstalledOutputsFilterByTargetAndStartOverAtTwoMillionBytes) {
    // The shell's own records stand for every target outside the program's modules.
    constexpr std::string_view kForeignTarget = "tolvex_shell";
    testing::TempDir dir;
    write_file(dir / "tolvex-app.log", std::string(2'000'000, 'o'));
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    {
        AppLogOutputs outputs(dir.path(), kClock, console);
        logging::info(logging::kLibTarget, "own info");
        logging::info(kForeignTarget, "foreign info");
        logging::warn(kForeignTarget, "foreign warn");
        logging::log(Level::Debug, logging::kApiClientTarget, "own debug");
    }
    logging::warn(logging::kLibTarget, "after removal");

    const std::string expected =
        app_log_line(utc_date_time(1'740'816'942), Level::Info, logging::kLibTarget, "own info") +
        app_log_line(utc_date_time(1'740'816'942), Level::Warn, kForeignTarget, "foreign warn");
    EXPECT_EQ(read_file(dir / "tolvex-app.log"), expected);
    std::rewind(console);
    std::string seen(4096, '\0');
    seen.resize(std::fread(seen.data(), 1, seen.size(), console));
    EXPECT_EQ(seen, expected);
    std::fclose(console);
}

} // namespace
} // namespace tolvex
