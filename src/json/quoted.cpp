#include "json/quoted.h"

#include <cstddef>

namespace tolvex::json {

std::string quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (text[i]) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        unsigned code = 0;
        if (byte < 0x20 || byte == 0x7F) {
            code = byte;
        } else if (const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
                   byte == 0xC2 && next >= 0x80 && next < 0xA0) {
            code = next; // C1 control, U+0080..U+009F
            ++i;
        } else {
            out.push_back(text[i]);
            continue;
        }
        out += "\\u{";
        if (code >= 0x10) {
            out.push_back(kHex[code >> 4]);
        }
        out.push_back(kHex[code & 0xF]);
        out += '}';
    }
    out += '"';
    return out;
}

} // namespace tolvex::json
