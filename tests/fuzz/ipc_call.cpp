// A call from the page: the message parser, the argument reader over every kind a command reads,
// and the reply written for it.
#include "core/args.h"
#include "fuzz.h"
#include "shell/bridge.h"

using namespace tolvex;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto call = shell::parse_call(fuzz::text_of(data, size));
    if (!call.ok())
        return 0;
    const std::optional<nlohmann::json> args = call->args;
    const ArgReader reader(call->cmd, args);
    const auto read = read_args(reader, TextArg{"subscriptionUrl"}, BoolArg{"bypassRu"},
                                TextListArg{"excludedApps"}, OptionalTextArg{"preferredRelayHost"});
    fuzz::require(read.ok() || read.error().starts_with("invalid args `"), "a refused argument is named");
    for (const char* key : {"path", "email", "message"})
        (void)reader.optional_text(key);
    const auto reply = shell::reply_message(call->id, Result<nlohmann::json>(*args));
    fuzz::require(nlohmann::json::accept(reply), "the reply is JSON");
    return 0;
}
