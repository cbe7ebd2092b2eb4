#pragma once
// Semantic versions ("0.1.40", "1.2.3-beta.1+build.5") as the package information and the update
// feed carry them, with the ordering of semantic versioning (build metadata does not count).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::shell {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre; // dot-separated pre-release identifiers; empty for a release
    std::string build;            // build metadata, kept but never compared

    std::string text() const;
};

// Parses the strict form; nothing for anything else (leading zeros, blanks, missing parts).
std::optional<SemVer> parse_semver(std::string_view text);

// Semantic-version precedence: a pre-release sorts before its release; numeric identifiers
// compare as numbers and before alphanumeric ones.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

} // namespace tolvex::shell
