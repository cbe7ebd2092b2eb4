#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace tolvex::text {
namespace {

// How many bytes of `text` from `i` belong to one sequence: the whole well-formed sequence,
// or, when it is ill-formed, the longest prefix that could still have begun one (at least one
// byte), which is what one replacement character stands for.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t needed = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) {
            low = 0xA0; // no overlong three-byte forms
        } else if (lead == 0xED) {
            high = 0x9F; // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) {
            low = 0x90; // no overlong four-byte forms
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing past U+10FFFF
        }
    } else {
        return {1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (i + length >= text.size()) {
            return {length, false};
        }
        const std::uint8_t next = byte(i + length);
        const std::uint8_t lo = k == 0 ? low : 0x80;
        const std::uint8_t hi = k == 0 ? high : 0xBF;
        if (next < lo || next > hi) {
            return {length, false};
        }
        ++length;
    }
    return {length, true};
}

// The first ill-formed sequence at or after `from`: where it starts (npos when there is none)
// and how many bytes one replacement character stands for.
struct IllFormed {
    std::size_t at;
    std::size_t length;
};

IllFormed next_ill_formed(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
        if (static_cast<std::uint8_t>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Sequence s = sequence_at(text, i);
        if (!s.valid) {
            return {i, s.length};
        }
        i += s.length;
    }
    return {std::string_view::npos, 0};
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    return next_ill_formed(text, 0).at == std::string_view::npos;
}

void Utf8Check::put(std::string_view piece) {
    if (!valid_)
        return;
    const std::string text = std::move(held_) + std::string(piece);
    held_.clear();
    const IllFormed bad = next_ill_formed(text, 0);
    if (bad.at == std::string_view::npos)
        return;
    // A sequence that runs into the end may still be completed by the next piece; it is judged
    // again with it (an ill-formed one is found again then, or at the end).
    if (bad.at + bad.length == text.size() && bad.length < 4)
        held_ = text.substr(bad.at);
    else
        valid_ = false;
}

bool Utf8Check::finish() {
    if (!held_.empty())
        valid_ = false;
    held_.clear();
    return valid_;
}

void append_utf8_lossy(std::string& out, std::string_view text) {
    std::size_t clean_from = 0;
    for (IllFormed bad = next_ill_formed(text, 0); bad.at != std::string_view::npos;
         bad = next_ill_formed(text, clean_from)) {
        out.append(text.substr(clean_from, bad.at - clean_from));
        out.append(kReplacementCharacter);
        clean_from = bad.at + bad.length;
    }
    out.append(text.substr(clean_from));
}

std::string to_utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_utf8_lossy(out, text);
    return out;
}

void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace tolvex::text
