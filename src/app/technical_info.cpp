#include "app/technical_info.h"

#include "api/domain.h"
#include "base/text.h"
#include "engine/log_files.h"
#include "platform/fs.h"

#include <vector>

namespace tolvex {
namespace {

constexpr std::size_t kHeadBytes = 300;
constexpr std::size_t kTailBytes = 17'678;
constexpr std::string_view kCutMark = "\n...[обрезано]...\n";
// At most this much of each log's end is read for its last lines, however long the log.
constexpr std::uint64_t kLogTailBytes = 1024 * 1024;

} // namespace

std::string log_tail_text(std::string_view log) {
    const auto window = text::last_lines(log, kTailLines);

    std::vector<std::string> out;
    std::string_view previous;
    std::size_t count = 0;
    auto close_run = [&] {
        if (count >= 2 && !out.empty())
            out.back() = std::string(previous) + " (\u00D7" + std::to_string(count) + ")";
    };
    for (const std::string_view line : window) {
        if (line == previous) {
            ++count;
            continue;
        }
        close_run();
        out.emplace_back(line);
        previous = line;
        count = 1;
    }
    close_run();

    std::string joined;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += out[i];
    }
    return joined;
}

std::string cut_technical_info(std::string text) {
    if (text.size() <= kTechnicalInfoLimit)
        return text;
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
        if (const auto content = engine::read_log_tail(log.path, kTailLines, kLogTailBytes)) {
            text += "\n\n--- ";
            text.append(log.name);
            text += " ---\n" + log_tail_text(*content);
        }
    }
    if (const auto content = engine::read_log_tail(app_log_path(paths), kTailLines, kLogTailBytes)) {
        const std::string tail = log_tail_text(*content);
        if (!tail.empty())
            text += "\n\n--- tolvex-app.log ---\n" + tail;
    }
    return cut_technical_info(api::redact_domains(app, text));
}

} // namespace tolvex
