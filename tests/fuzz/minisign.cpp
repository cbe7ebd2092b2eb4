// The update signature check on a public-key file, a signature file and the signed bytes, each
// given raw (the target encodes the two files as the configuration and the manifest carry them).
#include "shell/update/minisign.h"

#include "fuzz.h"

#include <sodium.h>
#include <string>

using namespace tolvex;

namespace {

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back(); // the terminating NUL
    return out;
}

} // namespace

// Input: the public-key file, NUL, the signature file, NUL, the signed bytes.
// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::parts_of(fuzz::text_of(data, size), 3);
    const auto checked = shell::verify_minisign(parts[2], base64(parts[1]), base64(parts[0]));
    fuzz::require(checked.ok() || !checked.error().empty(), "a refusal says why");
    // And the two texts as they came, as if the input held them encoded already.
    (void)shell::verify_minisign(parts[2], parts[1], parts[0]);
    return 0;
}
