#pragma once
// The technical information attached to a support report: product and version, the platform and
// the last lines of the four logs, redacted, then cut to about 18,000 bytes. Each log is read
// through once, a piece at a time, and checked as UTF-8 as a whole, while only its last lines are
// kept, each by no more of its end than the answer can show: a log of any length costs little
// memory. Never fails.

#include "app/log_files.h"
#include "base/utf8.h"
#include "core/app_handle.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

inline constexpr std::size_t kTailLines = 300;
inline constexpr std::size_t kTechnicalInfoLimit = 18'000;
// How much of a log is read at a time.
inline constexpr std::size_t kLogPieceBytes = 64 * 1024;
// A longer line is kept by its last bytes, more than the whole answer holds.
inline constexpr std::size_t kMaxKeptLineBytes = 20 * 1024;

// The tail text of a log that arrives in pieces, however they cut its lines and characters: its
// last 300 lines with runs of equal lines collapsed into "line (×N)". Not for two threads at once.
class LogTail {
public:
    void put(std::string_view piece);
    // The tail text, or nothing when the log was not UTF-8; the tail is over.
    std::optional<std::string> finish();

private:
    struct Line {
        std::string end;          // the line's last kMaxKeptLineBytes bytes at most
        std::uint64_t length = 0; // of the whole line
        bool operator==(const Line&) const = default;
    };
    void end_line(bool at_line_feed);

    std::deque<Line> window_;
    Line current_;
    bool line_begun_ = false;
    text::Utf8Check utf8_;
};

// The tail text of a whole log held in memory (UTF-8).
std::string log_tail_text(std::string_view log);

// A text longer than the limit becomes its first ~300 bytes, "\n...[обрезано]...\n" and its last
// ~17,678 bytes, cut at character boundaries.
std::string cut_technical_info(std::string text);

std::string get_technical_info(const AppHandle& app);

} // namespace tolvex
