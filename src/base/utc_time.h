#pragma once
// Calendar fields of a UTC instant, computed with integer arithmetic only (no time-zone or
// calendar facility of the system), so that every log line and archive name agrees.

#include <chrono>
#include <cstdint>
#include <string>

namespace tolvex {

struct UtcDateTime {
    std::uint64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// Whole seconds since 1970-01-01 00:00:00 UTC; 0 for an instant before that.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point instant);

// The proleptic Gregorian date and the time of day of a count of seconds since the epoch.
UtcDateTime utc_date_time(std::uint64_t seconds);

// "2026-03-05".
std::string date_text(const UtcDateTime& t);
// "07:08:09" with ':' as the separator, or another one.
std::string time_text(const UtcDateTime& t, char separator = ':');
// "2026-03-05_07-08-09": the stamp of file names.
std::string file_stamp(const UtcDateTime& t);
// "2026-03-05 07:08:09".
std::string display_stamp(const UtcDateTime& t);

} // namespace tolvex
