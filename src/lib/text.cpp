#include "lib/text.h"

#include "json/utf8.h"
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex::text {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::size_t floor_char_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return text.size();
    while (pos > 0 && is_continuation(text[pos]))
        --pos;
    return pos;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_continuation(text[pos]))
        ++pos;
    return pos < text.size() ? pos : text.size();
}

std::string unicode_lowercase(std::string_view text) {
    const std::string valid = json::to_utf8_lossy(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace tolvex::text
