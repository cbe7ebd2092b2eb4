#include "base/text.h"

#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex::text {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text, bool plus_is_blank) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus_is_blank) {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
                   hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return text::to_utf8_lossy(bytes);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence of `length` bytes at `at`, or nothing.
std::optional<char32_t> decode_at(std::string_view text, std::size_t at, std::size_t length) {
    if (at + length > text.size())
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    static constexpr std::uint8_t kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr std::uint8_t kLeadBits[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
    if (length < 1 || length > 4 || (byte(0) & ~kLeadMask[length]) != kLeadBits[length])
        return std::nullopt;
    char32_t c = byte(0) & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}

// Bytes of white space at the front of the text.
std::size_t leading_white_space(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        bool found = false;
        for (std::size_t length = 1; length <= 3 && !found; ++length) {
            auto c = decode_at(text, at, length);
            if (c && is_white_space(*c)) {
                at += length;
                found = true;
            }
        }
        if (!found)
            break;
    }
    return at;
}

// Bytes of white space at the end of the text, not reaching before `floor`.
std::size_t trailing_white_space(std::string_view text, std::size_t floor) {
    std::size_t end = text.size();
    while (end > floor) {
        bool found = false;
        for (std::size_t length = 1; length <= 3 && length <= end - floor && !found; ++length) {
            auto c = decode_at(text, end - length, length);
            if (c && is_white_space(*c)) {
                end -= length;
                found = true;
            }
        }
        if (!found)
            break;
    }
    return text.size() - end;
}

} // namespace

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return text.size();
    while (pos > 0 && is_continuation(text[pos]))
        --pos;
    return pos;
}

std::string shortened(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    return std::string(text.substr(0, floor_char_boundary(text, max_bytes))) + "…";
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_continuation(text[pos]))
        ++pos;
    return pos < text.size() ? pos : text.size();
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> last_lines(std::string_view text, std::size_t count) {
    auto lines = split_lines(text);
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

std::string trim_white_space(std::string_view text) {
    const std::size_t front = leading_white_space(text);
    const std::size_t back = trailing_white_space(text, front);
    return std::string(text.substr(front, text.size() - front - back));
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignore_ascii_case(text.substr(0, prefix.size()), prefix);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    if (from.empty())
        return std::string(text);
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

StreamingReplacer::StreamingReplacer(std::vector<Replacement> replacements) {
    for (auto& replacement : replacements)
        steps_.push_back({std::move(replacement), {}});
}

std::string StreamingReplacer::put(std::string_view piece) {
    std::string text(piece);
    for (auto& step : steps_) {
        const std::string& from = step.replacement.from;
        if (from.empty())
            continue;
        const std::string input = std::move(step.held) + text;
        text.clear();
        std::size_t start = 0;
        for (std::size_t at = input.find(from); at != std::string::npos; at = input.find(from, start)) {
            text.append(input, start, at - start);
            text.append(step.replacement.to);
            start = at + from.size();
        }
        // No occurrence begins before the last from.size() - 1 bytes: find would have found it.
        const std::size_t keep = std::min(input.size() - start, from.size() - 1);
        text.append(input, start, input.size() - start - keep);
        step.held = input.substr(input.size() - keep);
    }
    return text;
}

std::string StreamingReplacer::finish() {
    // What each step held back, with what the steps before it let go last, is its final piece.
    std::string text;
    for (auto& step : steps_) {
        text = replace_all(step.held + text, step.replacement.from, step.replacement.to);
        step.held.clear();
    }
    return text;
}

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = text::to_utf8_lossy(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string percent_decode(std::string_view text) {
    return decode(text, false);
}

std::string form_decode(std::string_view text) {
    return decode(text, true);
}

} // namespace tolvex::text
