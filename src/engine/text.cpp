/*
 * Wraps text in double quotes, escaping backslashes and double quotes with a backslash.
 */
#include "engine/text.h"

namespace tolvex::engine {

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace tolvex::engine
