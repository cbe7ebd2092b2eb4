#pragma once
// A text as a debug print shows it, so that a value can be quoted inside a one-line message (an
// error about a JSON value, a task's fault). Pure function, any thread.

#include <string>
#include <string_view>

namespace tolvex::json {

// In double quotes; the quote, the backslash, \n \r \t and NUL as short escapes; the other
// control characters, C1 (U+0080..U+009F) included, as \u{hex}; everything else unchanged.
std::string quoted(std::string_view text);

} // namespace tolvex::json
