// The update feed's manifest and its version: a manifest is read or refused with its reason, and
// a version read is written and read back to the same precedence.
#include "shell/update/update_manifest.h"

#include "fuzz.h"
#include "shell/update/semver.h"

using namespace tolvex;
using namespace tolvex::shell;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::text_of(data, size);
    const auto manifest = parse_manifest(body);
    fuzz::require(manifest.ok() || manifest.error().starts_with("the update manifest could not be read: "),
                  "a refused manifest says why");

    if (const auto version = parse_semver(body)) {
        const auto again = parse_semver(version->text());
        fuzz::require(again && compare(*again, *version) == std::strong_ordering::equal &&
                          again->build == version->build,
                      "a version written reads back the same");
        const SemVer installed{0, 1, 40, {}, {}};
        const auto order = compare(*version, installed);
        fuzz::require(compare(installed, *version) == 0 <=> order, "precedence is antisymmetric");
    }
    return 0;
}
