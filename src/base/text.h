#pragma once
// The text helpers every layer shares: character boundaries, lines, white-space trimming, ASCII
// and Unicode case, plain substring replacement and percent-decoding (the UTF-8 check and repair
// are in utf8.h). Pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::text {

// The last character boundary at or before pos, and the first at or after it (pos is clamped to
// the length). The text must be valid UTF-8.
std::size_t floor_char_boundary(std::string_view text, std::size_t pos);
std::size_t ceil_char_boundary(std::string_view text, std::size_t pos);

// Lines end at a line feed, and a carriage return just before it belongs to the break; a line
// feed at the very end begins no further line, a last line without one counts, and an empty text
// has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The last `count` lines of the text as split_lines counts them (all of them when it has fewer).
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count);

// The text without leading and trailing characters of the Unicode White_Space property (ASCII
// white space included); a broken UTF-8 sequence is no white space.
std::string trim_white_space(std::string_view text);

// ASCII letters in lower case; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
// Equality and prefix with ASCII letters compared regardless of case.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

// Error texts show at most this many bytes of an input they name, so that no input can make a
// message large.
inline constexpr std::size_t kShownInputBytes = 512;

// The text itself when it has at most `max_bytes` bytes; else its head, cut down to a character
// boundary, followed by "…".
std::string shortened(std::string_view text, std::size_t max_bytes = kShownInputBytes);

// Every occurrence of `from` (not empty) replaced by `to`, left to right, without rescanning the
// replacements.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

struct Replacement {
    std::string from;
    std::string to;
};

// replace_all of each replacement in turn, over a text that arrives in pieces: the output of the
// pieces put in, followed by that of finish(), is what the replacements would make of the whole
// text. Holds back fewer bytes than the longest `from` in each step, so that it needs no more
// memory than a piece however long the text.
class StreamingReplacer {
public:
    explicit StreamingReplacer(std::vector<Replacement> replacements);
    // The output that no later piece can change any more.
    std::string put(std::string_view piece);
    // The rest of the output, once the text has ended.
    std::string finish();

private:
    struct Step {
        Replacement replacement;
        std::string held; // the tail that a `from` may still begin in
    };
    std::vector<Step> steps_;
};

// The full Unicode lower-case mapping of a UTF-8 text (ill-formed input is made lossy first).
std::string unicode_lowercase(std::string_view text);

// Each "%" with two hex digits after it becomes that byte, everything else stays; the bytes come
// out as UTF-8, each ill-formed sequence replaced by one U+FFFD.
std::string percent_decode(std::string_view text);
// The same for a value of a form, in which a "+" stands for a blank.
std::string form_decode(std::string_view text);

} // namespace tolvex::text
