/*
 * Parses strict semantic versions in three cuts: build metadata at the first '+', then pre-release
 * identifiers at the first '-' of what remains, then exactly three numeric core parts. text writes
 * a version back out. compare orders two versions by precedence and ignores build metadata.
 */
#include "shell/update/semver.h"

#include <algorithm>
#include <charconv>

namespace tolvex::shell {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Leading zeros are refused except for a lone "0", and from_chars fails past the uint64 range, so
// "18446744073709551616" gives nothing.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Always yields at least one part and keeps empty ones: "1..2" gives {"1", "", "2"}, so callers
// catch blanks with is_identifier.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

std::string SemVer::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i)
        out += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty())
        out += "+" + build;
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // Build is cut first because its text may hold '-': "1.0.0+a-b" keeps build "a-b" and has no
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        for (auto part : split(version.build, '.'))
            if (!is_identifier(part))
                return std::nullopt;
        text = text.substr(0, plus);
    }
    // Only the first '-' separates, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // A numeric identifier with a leading zero, such as "01", is refused, while "0a"
            // passes as alphanumeric.
            if (!is_identifier(part) || (is_digits(part) && !number(part)))
                return std::nullopt;
            version.pre.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    // With equal cores, a release outranks any pre-release: 1.0.0-rc.1 < 1.0.0.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        // Two numeric identifiers compare as numbers, and a numeric one sorts before an
        // alphanumeric one. Two alphanumeric ones compare bytewise, so "Beta" < "alpha".
        const bool an = is_digits(a.pre[i]), bn = is_digits(b.pre[i]);
        if (an && bn) {
            if (auto c = *number(a.pre[i]) <=> *number(b.pre[i]); c != 0)
                return c;
        } else if (an != bn) {
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a.pre[i].compare(b.pre[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.pre.size() <=> b.pre.size();
}

} // namespace tolvex::shell
