// A message from the page: the repair of its text, the bounded scan of its members, the call read
// from it with the argument reader over every kind a command reads, and the reply written for it.
#include "base/utf8.h"
#include "core/args.h"
#include "fuzz.h"
#include "shell/bridge.h"

using namespace tolvex;

// NOLINTNEXTLINE(readability-identifier-naming): the entry libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::text_of(data, size);
    const std::string repaired = shell::repair_message_text(input);
    fuzz::require(text::is_valid_utf8(repaired), "a repaired message is UTF-8");
    for (const auto& member : shell::scan_message(repaired).members)
        fuzz::require(nlohmann::json::accept(member.value), "a member read is JSON");

    const auto call = shell::read_call(input);
    if (const auto* refused = std::get_if<shell::RefusedCall>(&call)) {
        fuzz::require(!refused->error.empty(), "a refused message says why");
        return 0;
    }
    const auto& parsed = std::get<shell::ParsedCall>(call);
    const std::optional<nlohmann::json> args = parsed.args;
    const ArgReader reader(parsed.cmd, args);
    const auto read = read_args(reader, TextArg{"subscriptionUrl"}, BoolArg{"bypassRu"},
                                TextListArg{"excludedApps"}, OptionalTextArg{"preferredRelayHost"});
    fuzz::require(read.ok() || read.error().starts_with("invalid args `"), "a refused argument is named");
    for (const char* key : {"path", "email", "message"})
        (void)reader.optional_text(key);
    const auto reply = shell::reply_message(parsed.id, Result<std::string>(args->dump()));
    fuzz::require(nlohmann::json::accept(reply), "the reply is JSON");
    return 0;
}
