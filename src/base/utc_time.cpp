#include "base/utc_time.h"

#include <cstdio>

namespace tolvex {

std::uint64_t unix_seconds(std::chrono::system_clock::time_point instant) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

UtcDateTime utc_date_time(std::uint64_t seconds) {
    UtcDateTime t;
    const std::uint64_t days = seconds / 86'400;
    const std::uint64_t sod = seconds % 86'400;
    t.hour = static_cast<unsigned>(sod / 3'600);
    t.minute = static_cast<unsigned>((sod % 3'600) / 60);
    t.second = static_cast<unsigned>(sod % 60);

    // Days counted in 400-year eras of 146,097 days from 0000-03-01, so that the leap day is the
    // last day of each counted year.
    const std::uint64_t z = days + 719'468;
    const std::uint64_t era = z / 146'097;
    const std::uint64_t doe = z - 146'097 * era;
    const std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::uint64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    t.year = 400 * era + yoe + (t.month <= 2 ? 1 : 0);
    return t;
}

std::string date_text(const UtcDateTime& t) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04llu-%02u-%02u", static_cast<unsigned long long>(t.year), t.month,
                  t.day);
    return buf;
}

std::string time_text(const UtcDateTime& t, char separator) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u%c%02u%c%02u", t.hour, separator, t.minute, separator, t.second);
    return buf;
}

std::string file_stamp(const UtcDateTime& t) {
    return date_text(t) + "_" + time_text(t, '-');
}

std::string display_stamp(const UtcDateTime& t) {
    return date_text(t) + " " + time_text(t, ':');
}

} // namespace tolvex
