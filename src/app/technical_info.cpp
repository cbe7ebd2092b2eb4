/*
 * Builds the technical text for a support report: product, version and platform, then the tail of
 * each log, with host names redacted before the length cut. Each log file is read in
 * kLogPieceBytes pieces into a LogTail. put splits the pieces at line feeds and grows the current
 * Line, and end_line moves it into a window of at most kTailLines lines. finish closes the last
 * line, refuses text that is not UTF-8 and collapses runs of equal lines; it also clears the
 * window, so the tail is spent.
 */
#include "app/technical_info.h"

#include "api/domain.h"
#include "base/text.h"
#include "platform/fs.h"

#include <vector>

namespace tolvex {
namespace {

constexpr std::size_t kHeadBytes = 300;
constexpr std::size_t kTailBytes = 17'678;
constexpr std::string_view kCutMark = "\n...[обрезано]...\n";

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The tail text of one of the program's own logs, read through once; nothing when it is absent
// (missing, unreadable, not UTF-8, not a plain file of one name).
std::optional<std::string> read_log_tail_text(const std::filesystem::path& file) {
    auto reader = platform::OwnFileReader::open(file);
    if (!reader)
        return std::nullopt;
    LogTail tail;
    std::vector<char> piece(kLogPieceBytes);
    for (;;) {
        const auto got = reader->read(piece.data(), piece.size());
        if (!got)
            return std::nullopt;
        // A read of zero bytes marks the end of the file. A failed read drops the whole log, even
        // after some pieces were taken in.
        if (*got == 0)
            return tail.finish();
        tail.put({piece.data(), *got});
    }
}

} // namespace

void LogTail::put(std::string_view piece) {
    utf8_.put(piece);
    while (!piece.empty()) {
        const std::size_t feed = piece.find('\n');
        const std::string_view bytes = piece.substr(0, feed);
        current_.end.append(bytes);
        current_.length += bytes.size();
        // This records whether the open line has any bytes, so finish can tell an unterminated
        // last line from the empty position after a final line feed.
        line_begun_ = line_begun_ || !bytes.empty();
        // Trimmed in batches, so that a line arriving in small pieces is not moved at each.
        if (current_.end.size() > 2 * kMaxKeptLineBytes)
            current_.end.erase(0, current_.end.size() - kMaxKeptLineBytes);
        if (feed == std::string_view::npos)
            return;
        end_line(true);
        piece.remove_prefix(feed + 1);
    }
}

void LogTail::end_line(bool at_line_feed) {
    std::string& end = current_.end;
    // Only a line feed ends a CR LF pair, so a last line without a feed keeps its carriage return.
    // The length drops along with the byte, so "a\r\n" and "a\n" give equal Lines.
    if (at_line_feed && !end.empty() && end.back() == '\r') {
        end.pop_back();
        --current_.length;
    }
    // Batch trimming in put can leave up to twice kMaxKeptLineBytes. Here the end is cut to that
    // size, and the cut then moves forward past continuation bytes so the kept end starts on a
    // character.
    if (end.size() > kMaxKeptLineBytes) {
        std::size_t from = end.size() - kMaxKeptLineBytes;
        while (from < end.size() && is_continuation(end[from]))
            ++from;
        end.erase(0, from);
    }
    window_.push_back(std::move(current_));
    if (window_.size() > kTailLines)
        window_.pop_front();
    current_ = Line{};
    line_begun_ = false;
}

std::optional<std::string> LogTail::finish() {
    // A last line without a line feed counts; a line feed at the very end begins no further line.
    if (line_begun_)
        end_line(false);
    if (!utf8_.finish())
        return std::nullopt;

    std::vector<std::string> out;
    Line previous;
    std::size_t count = 0;
    // This rewrites the last pushed line of a run, so three equal lines "x" become "x (×3)"; a run
    // of one is left as it is.
    auto close_run = [&] {
        if (count >= 2 && !out.empty())
            out.back() = previous.end + " (\u00D7" + std::to_string(count) + ")";
    };
    for (Line& line : window_) {
        // Lines are equal only when both their kept ends and their full lengths match, so two long
        // lines that share a tail but differ in length stay apart.
        if (line == previous) {
            ++count;
            continue;
        }
        close_run();
        out.push_back(line.end);
        previous = std::move(line);
        count = 1;
    }
    close_run();
    window_.clear();

    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += out[i];
    }
    return joined;
}

std::string log_tail_text(std::string_view log) {
    LogTail tail;
    tail.put(log);
    return tail.finish().value_or(std::string());
}

std::string cut_technical_info(std::string text) {
    if (text.size() <= kTechnicalInfoLimit)
        return text;
    // For a text of 20,000 bytes, the head ends at or before byte 300 and the tail starts near
    // byte 2,322 (20,000 − 17,678). Each point is moved to a character boundary.
    const std::size_t head_end = text::floor_char_boundary(text, kHeadBytes);
    const std::size_t tail_start = text::ceil_char_boundary(text, text.size() - kTailBytes);
    std::string cut = text.substr(0, head_end);
    cut += kCutMark;
    cut.append(text, tail_start);
    return cut;
}

std::string get_technical_info(const AppHandle& app) {
    const auto& paths = app.paths();
    std::string text = "Tolvex Desktop ";
    text.append(kSupportVersion);
    text += "\nПлатформа: ";
    text.append(platform::system_name());

    // The engine's log first: it is what support reads before anything else.
    for (const LogFile& log : {engine_log_file(paths), debug_log_file(paths), bootstrap_log_file()}) {
        if (const auto tail = read_log_tail_text(log.path)) {
            text += "\n\n--- ";
            text.append(log.name);
            text += " ---\n" + *tail;
        }
    }
    // Unlike the three logs above, which appear even with an empty tail, the app's log is added
    // only when its tail has text.
    if (const auto tail = read_log_tail_text(app_log_path(paths)); tail && !tail->empty())
        text += "\n\n--- tolvex-app.log ---\n" + *tail;
    // The cut runs after redaction, so the limit measures the text as it is sent.
    return cut_technical_info(api::redact_domains(app, text));
}

} // namespace tolvex
