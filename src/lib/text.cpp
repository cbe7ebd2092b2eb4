#include "lib/text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex::text {
namespace {

// Length of the well-formed sequence starting at i, or 0 when none starts there; `invalid` gets
// the length of the maximal prefix of a well-formed sequence (at least 1), which is what one
// U+FFFD replaces.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    invalid = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max)
            return 0;
        invalid = k + 1;
    }
    return need + 1;
}

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes the code point of a valid sequence at i and advances i past it.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = b(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    if (b0 < 0xE0) {
        char32_t c = ((b0 & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
        i += 2;
        return c;
    }
    if (b0 < 0xF0) {
        char32_t c = ((b0 & 0x0Fu) << 12) | ((b(i + 1) & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
        i += 3;
        return c;
    }
    char32_t c =
        ((b0 & 0x07u) << 18) | ((b(i + 1) & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu);
    i += 4;
    return c;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t invalid = 0;
        const std::size_t n = sequence_length(bytes, i, invalid);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t invalid = 0;
        const std::size_t n = sequence_length(bytes, i, invalid);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += invalid;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return text.size();
    while (pos > 0 && is_continuation(static_cast<unsigned char>(text[pos])))
        --pos;
    return pos;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos])))
        ++pos;
    return pos < text.size() ? pos : text.size();
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        std::size_t invalid = 0;
        if (sequence_length(text, begin, invalid) == 0 || !is_white_space(decode(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        std::size_t next = start;
        std::size_t invalid = 0;
        if (sequence_length(text, start, invalid) != end - start || !is_white_space(decode(text, next)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = lossy_utf8(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace tolvex::text
