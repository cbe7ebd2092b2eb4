#include "json/writer.h"

#include "base/utf8.h"

#include <charconv>
#include <cstddef>

namespace tolvex::json {
namespace {

template <class Int> void append_decimal(std::string& out, Int value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The escape for an ASCII byte, or an empty view when the byte is written as it is.
std::string_view short_escape(char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    default:
        return {};
    }
}

} // namespace

void write_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_from = 0;
    const auto flush = [&](std::size_t upto) {
        // Only the plain runs can hold non-ASCII bytes, so repairing them keeps the whole valid.
        text::append_utf8_lossy(out, text.substr(plain_from, upto - plain_from));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        flush(i);
        plain_from = i + 1;
        if (const std::string_view escape = short_escape(c); !escape.empty()) {
            out.append(escape);
        } else {
            out.append("\\u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    flush(text.size());
    out.push_back('"');
}

void write_bool(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

void write_integer(std::string& out, std::int64_t value) {
    append_decimal(out, value);
}

void write_integer(std::string& out, std::uint64_t value) {
    append_decimal(out, value);
}

void write_null(std::string& out) {
    out.append("null");
}

} // namespace tolvex::json
