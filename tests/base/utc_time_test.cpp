#include "base/utc_time.h"

#include <array>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(UtcTime, CalendarDatesAcrossLeapRules) {
    struct Case {
        std::uint64_t seconds;
        const char* stamp;
    };
    static constexpr std::array cases = {
        Case{0, "1970-01-01_00-00-00"},
        Case{86'399, "1970-01-01_23-59-59"},
        Case{951'782'400, "2000-02-29_00-00-00"}, // 2000 is a leap year (divisible by 400)
        Case{951'868'799, "2000-02-29_23-59-59"},
        Case{951'868'800, "2000-03-01_00-00-00"},
        Case{4'107'456'000, "2100-02-28_00-00-00"}, // 2100 is not a leap year
        Case{4'107'542'400, "2100-03-01_00-00-00"}, // so 02-28 is followed by 03-01
        Case{1'709'164'800, "2024-02-29_00-00-00"},
        Case{1'772'694'489, "2026-03-05_07-08-09"},
        Case{253'402'300'799, "9999-12-31_23-59-59"},
        Case{253'402'300'800, "10000-01-01_00-00-00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(file_stamp(utc_date_time(c.seconds)), c.stamp);
    }
}

TEST(UtcTime, DisplayFormAndClockBeforeEpoch) {
    const auto before = std::chrono::system_clock::time_point(std::chrono::seconds(-5));
    EXPECT_EQ(unix_seconds(before), 0u);
    EXPECT_EQ(display_stamp(utc_date_time(unix_seconds(before))), "1970-01-01 00:00:00");
    const auto t = utc_date_time(1'772'694'489);
    EXPECT_EQ(display_stamp(t), "2026-03-05 07:08:09");
    EXPECT_EQ(date_text(t), "2026-03-05");
    EXPECT_EQ(time_text(t), "07:08:09");
}

} // namespace
} // namespace tolvex
