/*
 * Parses the update feed's JSON body under a nesting bound, then requires a string version (a
 * leading "v" allowed) that parses as a semantic version. notes and pub_date are optional strings,
 * and every entry of the platforms object needs a string url and signature. The parsed object is
 * also kept whole.
 */
#include "shell/update/update_manifest.h"

#include "base/text.h"

#include "json/reader.h"

namespace tolvex::shell {
namespace {

constexpr int kMaxDepth = json::kMaxDepth;

// The body parsed, or nothing (with `too_deep` set when that was why): containers nested deeper
// than the API's replies may are never built, because copying and writing a value recurse.
nlohmann::json parse_bounded(std::string_view body, bool& too_deep) {
    using Event = nlohmann::json::parse_event_t;
    too_deep = false;
    // Once a container starts at depth kMaxDepth or more, every later event is rejected, so
    // nothing further is built.
    const auto keep = [&too_deep](int depth, Event event, nlohmann::json&) {
        if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth)
            too_deep = true;
        return !too_deep;
    };
    // The false argument makes a malformed body yield a discarded value instead of throwing.
    auto value = nlohmann::json::parse(body, keep, false);
    return too_deep ? nlohmann::json(nlohmann::json::value_t::discarded) : value;
}

} // namespace

Result<UpdateManifest> parse_manifest(std::string_view body) {
    const auto fail = [](const std::string& why) {
        return Err("the update manifest could not be read: " + why);
    };
    bool too_deep = false;
    const auto json = parse_bounded(body, too_deep);
    if (too_deep)
        return fail("nested more than " + std::to_string(kMaxDepth) + " levels deep");
    if (json.is_discarded() || !json.is_object())
        return fail("not a JSON object");
    UpdateManifest manifest;
    manifest.raw = json;
    // value with a null default keeps a missing key from throwing.
    const auto version = json.value("version", nlohmann::json());
    if (!version.is_string())
        return fail("no version");
    std::string text = version.get<std::string>();
    // "v1.2.3" is read as 1.2.3; the error message quotes the text as given.
    if (text.starts_with("v"))
        text.erase(0, 1);
    auto parsed = parse_semver(text);
    if (!parsed)
        return fail("version " + text::shortened(version.get<std::string>()) + " is not a semantic version");
    manifest.version = *parsed;
    // Absent or null is allowed; any other non-string fails the whole manifest.
    for (const char* key : {"notes", "pub_date"}) {
        const auto value = json.value(key, nlohmann::json());
        if (!value.is_null() && !value.is_string())
            return fail(std::string(key) + " is not a text");
    }
    manifest.notes =
        json.value("notes", nlohmann::json()).is_string() ? json["notes"].get<std::string>() : "";
    manifest.pub_date =
        json.value("pub_date", nlohmann::json()).is_string() ? json["pub_date"].get<std::string>() : "";
    const auto platforms = json.value("platforms", nlohmann::json());
    if (!platforms.is_object())
        return fail("no platforms");
    // One bad entry fails the whole manifest rather than being skipped.
    for (const auto& [target, entry] : platforms.items()) {
        if (!entry.is_object() || !entry.value("url", nlohmann::json()).is_string() ||
            !entry.value("signature", nlohmann::json()).is_string())
            return fail("platform " + text::shortened(target) + " needs a url and a signature");
        manifest.platforms[target] = {entry["url"].get<std::string>(), entry["signature"].get<std::string>()};
    }
    return manifest;
}

} // namespace tolvex::shell
