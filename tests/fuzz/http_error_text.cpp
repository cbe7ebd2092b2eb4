// The text of a failed API answer, from its status and body, and of a transport failure.
#include "api/request.h"
#include "fuzz.h"

#include <cstring>

using namespace tolvex;

// Input: four bytes of status, then the body.
// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t status = 0;
    const std::size_t head = std::min(size, sizeof status);
    std::memcpy(&status, data, head);
    const auto body = fuzz::text_of(data + head, size - head);
    fuzz::require(!api::http_error_text(status, body).empty(), "an answer's failure has a text");
    fuzz::require(!api::network_error_text(body).empty(), "a transport failure has a text");
    return 0;
}
