#include "base/path_text.h"

#include "base/utf8.h"

namespace tolvex {
namespace {

// Windows: UTF-16, a lone surrogate replaced. Linux: bytes that are meant to be UTF-8.
template <typename Char> std::string native_text(std::basic_string_view<Char> units) {
    if constexpr (sizeof(Char) == 1) {
        return text::to_utf8_lossy(units);
    } else {
        const auto is_high_surrogate = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
        const auto is_low_surrogate = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
        std::string out;
        out.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto unit = static_cast<char32_t>(units[i]);
            if (is_high_surrogate(unit) && i + 1 < units.size() &&
                is_low_surrogate(static_cast<char32_t>(units[i + 1]))) {
                const auto low = static_cast<char32_t>(units[++i]);
                text::append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                out += text::kReplacementCharacter;
            } else {
                text::append_code_point(out, unit);
            }
        }
        return out;
    }
}

} // namespace

std::filesystem::path utf8_path(std::string_view text) {
    const std::string valid = text::to_utf8_lossy(text);
    return std::filesystem::path(std::u8string(valid.begin(), valid.end()));
}

std::string path_text(const std::filesystem::path& path) {
    return native_text(std::basic_string_view<std::filesystem::path::value_type>(path.native()));
}

} // namespace tolvex
