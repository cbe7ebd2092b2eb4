// The shell's open filter: any target is judged without failing, and a short one is judged as
// the filter's pattern judges it (the pattern's own matcher overflows the stack on long texts).
#include "fuzz.h"
#include "shell/permissions.h"

#include <regex>

using namespace tolvex;

namespace {

constexpr std::size_t kReferenceLength = 512;

bool reference(std::string_view target) {
    static const std::regex filter(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(target.begin(), target.end(), filter);
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto target = fuzz::text_of(data, size);
    const bool allowed = shell::open_target_allowed(target);
    if (target.size() <= kReferenceLength)
        fuzz::require(allowed == reference(target), "the filter accepts what its pattern accepts");
    return 0;
}
