#pragma once
// The one UTF-8 check and repair: whether a text is well formed, and a repaired copy in which
// every ill-formed sequence became U+FFFD. Pure functions, any thread.

#include <string>
#include <string_view>

namespace tolvex::text {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// is_valid_utf8 of a text that arrives in pieces, however they cut its characters.
class Utf8Check {
public:
    void put(std::string_view piece);
    // Whether the whole text was well formed; the check is over.
    bool finish();

private:
    std::string held_; // the start of a character the next piece may complete
    bool valid_ = true;
};

// Appends `text` to `out`, each maximal ill-formed subsequence replaced by one U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by one U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF, not a surrogate).
void append_code_point(std::string& out, char32_t code_point);

} // namespace tolvex::text
