// The strict JSON reader on raw bytes: any value is skipped or refused with one description, and
// a text it reads comes back unchanged through the writer.
#include "base/utf8.h"
#include "fuzz.h"

#include "json/reader.h"
#include "json/writer.h"
#include <string>

using namespace tolvex;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text_of(data, size);

    json::Reader skipping(input);
    const bool skipped = skipping.skip_value() && skipping.finish();
    fuzz::require(skipped == skipping.error().empty(), "a value is refused exactly when a problem is named");

    json::Reader strings(input);
    std::string text;
    if (strings.read_string(text)) {
        fuzz::require(text::is_valid_utf8(text), "a text read is UTF-8");
        std::string written;
        json::write_string(written, text);
        json::Reader again(written);
        std::string reread;
        fuzz::require(again.read_string(reread) && again.finish() && reread == text,
                      "a written text reads back unchanged");
    }
    return 0;
}
