/*
 * Checks and repairs UTF-8 and provides small text helpers. sequence_length is the one UTF-8
 * decoder: is_valid_utf8 stops at the first position where it finds no well-formed sequence, and
 * lossy_utf8 uses the ill-formed length it reports to decide how many bytes one U+FFFD replaces.
 * The other helpers work on bytes alone: trimming and case folding are ASCII-only, and line
 * splitting and quoting keep every other byte unchanged.
 */
#include "singbox/text.h"

namespace tolvex::singbox {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    // Only A–Z are folded; bytes of 0x80 and above, including UTF-8 letters, must match exactly.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// At text[i]: the length of the well-formed UTF-8 sequence that starts there, or, when there is
// none, 0 and in `invalid` the length of the ill-formed prefix (at least 1) that one U+FFFD
// replaces.
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* invalid = nullptr) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t len = 0;
    // low and high bound only the first continuation byte, following the UTF-8 standard: E0 from
    // A0 and F0 from 90 reject overlong forms, ED up to 9F excludes surrogates, and F4 up to 8F
    // stays within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // Leads C0, C1, F5–FF and stray continuation bytes 80–BF leave len at 0, so they come back as
    // invalid with length 1.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    }
    std::size_t good = 1;
    // good counts the lead plus the continuation bytes accepted so far. A sequence cut off by the
    // end of the text is ill-formed: for E2 82 followed by 'A', good is 2, so one U+FFFD replaces
    // both bytes and 'A' is kept.
    while (len != 0 && good < len && i + good < text.size()) {
        const unsigned char b = byte(i + good);
        const bool in_range = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!in_range)
            break;
        ++good;
    }
    if (len != 0 && good == len)
        return len;
    if (invalid)
        *invalid = good;
    return 0;
}

} // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Only a CR directly before an LF is dropped. For "a\r\nb\n" the result is {"a", "b"},
        // with no empty line after the final LF.
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = sequence_length(bytes, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t invalid = 0;
        const std::size_t len = sequence_length(bytes, i, &invalid);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    std::size_t cut = max_bytes;
    // Continuation bytes (10xxxxxx) never start a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    // Only backslash and double quote are escaped; newlines and other control bytes pass through
    // unchanged.
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace tolvex::singbox
