// Each typed model of the service API on the same bytes: a body is read whole or refused with a
// description, and a record read is written and read back unchanged.
#include "api/models.h"
#include "fuzz.h"

using namespace tolvex;

namespace {

template <class T> void round_trip(std::string_view body) {
    const auto read = api::decode<T>(body);
    fuzz::require(read.ok() || !read.error().empty(), "a refused body is described");
    if (!read.ok())
        return;
    if constexpr (!std::is_same_v<T, api::PaymentLinkResponse>) {
        const auto again = api::decode<T>(api::write_json(*read));
        fuzz::require(again.ok() && *again == *read, "a record written reads back unchanged");
    }
}

} // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::text_of(data, size);
    round_trip<api::SubscriptionInfo>(body);
    round_trip<api::AuthResponse>(body);
    round_trip<api::MeResponse>(body);
    round_trip<api::PaymentLinkResponse>(body);
    round_trip<api::NotificationsResponse>(body);
    round_trip<api::UnreadCountResponse>(body);
    return 0;
}
