// The shell's open filter: any target is judged without failing, and a short one is judged as
// the filter's pattern judges it, read with Unicode's word characters by ICU's matcher (the
// standard library's matcher knows ASCII words only, and overflows the stack on long texts).
#include "fuzz.h"
#include "shell/permissions.h"

#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

using namespace tolvex;

namespace {

constexpr std::size_t kReferenceLength = 512;

// The pattern with its closing ".+" spelt as the filter reads it: one more character that ends
// no line, "\n" or "\r" (ICU's dot also refuses the other line ends of Unicode). Broken UTF-8
// reads as U+FFFD, which is no word character either.
bool reference(std::string_view target) {
    static const std::unique_ptr<icu::RegexPattern> filter = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+))[^\n\r])"), 0, status));
        fuzz::require(U_SUCCESS(status), "the reference pattern compiles");
        return compiled;
    }();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(target.data(), target.size()));
    std::unique_ptr<icu::RegexMatcher> matcher(filter->matcher(text, status));
    const bool found = U_SUCCESS(status) && matcher->find(status);
    fuzz::require(U_SUCCESS(status), "the reference matcher runs");
    return found;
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
