#include "base/text.h"
#include "engine/log_files.h"
#include "fixtures/temp_dir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::engine {
namespace {

using testing::write_file;

std::string lines_of(std::size_t count, std::size_t width) {
    std::string log;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        log += number + std::string(width > number.size() ? width - number.size() : 0, '.') + "\n";
    }
    return log;
}

// What is kept of a log's end: whole lines only, as far back as the bound allows.
TEST(ReadLogTail, KeepsTheWholeLinesWithinTheBound) {
    struct Case {
        const char* name;
        std::string log;
        std::size_t count;
        std::uint64_t max_bytes;
        std::optional<std::string> tail;
    };
    const std::string ten = lines_of(10, 99); // lines of 100 bytes with their line feed
    const std::vector<Case> cases{
        {"a short log whole", "a\nb\nc", 2, 1 << 20, "a\nb\nc"},
        {"a bound at a line's start keeps that line", ten, 10, 200, ten.substr(800)},
        {"a line that begins before the bound is left out", ten, 10, 199, ten.substr(900)},
        {"a bound between a carriage return and its line feed", "a\r\nb\r\nc\r\n", 2, 6, "b\r\nc\r\n"},
        {"a last line longer than the bound leaves nothing", "short\n" + std::string(1000, 'y'), 5, 100, ""},
        {"an empty log", "", 5, 100, ""},
        {"a broken character in the lines kept", "\xFF\nok\n", 5, 100, std::nullopt},
        {"a broken character in a line left out", "\xFF\xFEzz\nok\n", 5, 3, "ok\n"},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "tolvex-singbox.log", c.log);
        EXPECT_EQ(read_log_tail(dir / "tolvex-singbox.log", c.count, c.max_bytes), c.tail);
    }
    EXPECT_EQ(read_log_tail(dir / "missing.log", 5, 100), std::nullopt);
}

// However far back the lines reach within the bound, the end read shows the log's last lines as
// the whole log would, and no more than the bound of it is kept.
TEST(ReadLogTail, ReadsBackAsFarAsTheLastLinesNeed) {
    struct Case {
        const char* name;
        std::string log;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {"the first block holds them", lines_of(20'000, 10), 300},
        {"they need a second block", lines_of(300, 500), 300},
        {"they need every block up to the bound", lines_of(300, 3000), 300},
        {"a last line without a line feed", lines_of(5000, 40) + "last", 300},
    };
    constexpr std::uint64_t kBound = 1 << 20;
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "tolvex-app.log", c.log);
        const auto tail = read_log_tail(dir / "tolvex-app.log", c.count, kBound);
        ASSERT_TRUE(tail);
        EXPECT_TRUE(c.log.ends_with(*tail));
        EXPECT_TRUE(tail->size() == c.log.size() || c.log[c.log.size() - tail->size() - 1] == '\n');
        EXPECT_LE(tail->size(), kBound);
        EXPECT_EQ(text::last_lines(*tail, c.count), text::last_lines(c.log, c.count));
    }
}

// The start of a log is its first bytes up to the bound, cut back to a whole character; only what
// is kept must be UTF-8.
TEST(ReadLogHead, KeepsTheFirstBytesCutAtACharacter) {
    struct Case {
        const char* name;
        std::string log;
        std::size_t max_bytes;
        std::optional<std::string> head;
    };
    const std::string letters = "ab" + std::string(10, '\xD0') + "\xB6"; // "ab" then a broken run
    const std::vector<Case> cases{
        {"a short log whole", "FATAL boom\n", 600, "FATAL boom\n"},
        {"a long log cut at the bound", std::string(5000, 'x'), 600, std::string(600, 'x')},
        {"a bound inside a two-byte letter", "abcжdef", 4, "abc"},
        {"a bound after a whole letter", "abcжdef", 5, "abcж"},
        {"a broken character in what is kept", "\xFF\xFE broken\n", 600, std::nullopt},
        {"a broken character after the bound", "ok\n" + letters, 3, "ok\n"},
        {"an empty log", "", 600, ""},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "tolvex-singbox.log", c.log);
        EXPECT_EQ(read_log_head(dir / "tolvex-singbox.log", c.max_bytes), c.head);
    }
    EXPECT_EQ(read_log_head(dir / "missing.log", 600), std::nullopt);
}

} // namespace
} // namespace tolvex::engine
