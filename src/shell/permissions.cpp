/*
 * Parses and checks the permission set of the shell's "plugin:" command keys and decides single
 * calls against it. resolve_permissions turns each JSON grant into an AllowEntry of window and
 * web-view label patterns plus a page context, and files a copy under every key the grant names,
 * in the allowed map or, with "deny", the denied map. check_permission later looks up the key and
 * tests each entry against the call's origin with glob_match. Separately, open_target_allowed
 * screens addresses for the open operation.
 */
#include "shell/permissions.h"

#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tolvex::shell {
namespace {

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_name(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), name_char);
}

// The bytes of the word character at the front of `text`, 0 when it starts with another
// character or with broken UTF-8. A word character is \w as Unicode's regular expressions read it:
// a letter (any Alphabetic character), a mark, a decimal digit, a connector such as "_", or a
// zero-width joiner.
std::size_t leading_word_character(std::string_view text) {
    // U8_NEXT reads at most `length` bytes, capped at 4 so it never reaches past the string; the
    // longest UTF-8 character is four bytes.
    if (text.empty())
        return 0;
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 4));
    std::int32_t end = 0;
    UChar32 c = 0;
    U8_NEXT(text.data(), end, length, c);
    // U8_NEXT sets c negative on a malformed or truncated sequence; `end` then counts bytes that
    // are not one character.
    if (c < 0)
        return 0;
    const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      u_hasBinaryProperty(c, UCHAR_JOIN_CONTROL) ||
                      (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
    // For "é…" this returns 2, the UTF-8 length of é, so the caller can step past exactly one
    // character.
    return word ? static_cast<std::size_t>(end) : 0;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matching with one back-track point for the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc*" still matches "abc".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool applies(const AllowEntry& entry, const CallOrigin& origin) {
    const bool window = std::any_of(entry.windows.begin(), entry.windows.end(),
                                    [&](const GlobPattern& g) { return g.matches(origin.window); });
    const bool webview = std::any_of(entry.webviews.begin(), entry.webviews.end(),
                                     [&](const GlobPattern& g) { return g.matches(origin.webview); });
    // An entry applies when either label list matches, but its page context must always agree; a
    // local grant never covers a remote page.
    return (window || webview) && entry.context == origin.context;
}

Result<std::vector<GlobPattern>> patterns(const nlohmann::json& list, const std::string& where) {
    // A bare string instead of a list is refused here rather than read as one pattern.
    if (!list.is_array())
        return Err("invalid " + where + ": expected a list of patterns");
    std::vector<GlobPattern> out;
    for (const auto& item : list) {
        if (!item.is_string())
            return Err("invalid " + where + ": expected a list of patterns");
        // Fails on an empty string, so "" can never become a pattern that matches only empty
        // labels.
        auto pattern = GlobPattern::compile(item.get<std::string>());
        if (!pattern.ok())
            return Err("invalid " + where + ": " + pattern.error());
        out.push_back(std::move(pattern).value());
    }
    return out;
}

} // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
    if (pattern.empty())
        return Err("empty pattern");
    GlobPattern out;
    out.text_ = std::string(pattern);
    return out;
}

bool GlobPattern::matches(std::string_view label) const {
    return glob_match(text_, label);
}

bool is_facility_key(std::string_view key) {
    constexpr std::string_view prefix = "plugin:";
    if (!key.starts_with(prefix))
        return false;
    key.remove_prefix(prefix.size());
    const auto bar = key.find('|');
    // Only the first "|" splits; "plugin:a|b|c" fails because the command part "b|c" holds a
    // character outside the name set.
    return bar != std::string_view::npos && is_name(key.substr(0, bar)) && is_name(key.substr(bar + 1));
}

Result<PermissionSet> resolve_permissions(const nlohmann::json& source) {
    if (!source.is_object() || !source.contains("grants") || !source["grants"].is_array())
        return Err("invalid permissions: expected an object with a list of grants");
    PermissionSet set;
    const auto& grants = source["grants"];
    for (std::size_t i = 0; i < grants.size(); ++i) {
        const auto& grant = grants[i];
        const std::string where = "grants[" + std::to_string(i) + "]";
        if (!grant.is_object() || !grant.contains("windows") || !grant.contains("webviews") ||
            !grant.contains("context") || !grant.contains("commands"))
            return Err("invalid " + where + ": expected windows, webviews, context and commands");
        AllowEntry entry;
        // Both lists are parsed before either result is checked; a fault in windows is reported
        // ahead of one in webviews.
        auto windows = patterns(grant["windows"], where + ".windows");
        auto webviews = patterns(grant["webviews"], where + ".webviews");
        if (!windows.ok())
            return Err(windows.error());
        if (!webviews.ok())
            return Err(webviews.error());
        entry.windows = std::move(windows).value();
        entry.webviews = std::move(webviews).value();
        if (grant["context"] == "local")
            entry.context = PageContext::Local;
        else if (grant["context"] == "remote")
            entry.context = PageContext::Remote;
        else
            return Err("invalid " + where + ".context: expected \"local\" or \"remote\"");
        const bool deny = grant.value("deny", false);
        const auto& commands = grant["commands"];
        if (!commands.is_object())
            return Err("invalid " + where + ".commands: expected an object of facilities");
        for (const auto& [facility, names] : commands.items()) {
            if (!names.is_array())
                return Err("invalid " + where + ".commands." + facility + ": expected a list");
            for (const auto& name : names) {
                // A non-string name becomes an empty command, which is_facility_key rejects, so it
                // surfaces as a bad key. Facility "window" with name "hide" gives
                // "plugin:window|hide".
                const std::string key =
                    "plugin:" + facility + "|" + (name.is_string() ? name.get<std::string>() : std::string());
                if (!is_facility_key(key))
                    return Err("invalid " + where + ".commands." + facility + ": bad command key " + key);
                (deny ? set.denied : set.allowed)[key].push_back(entry);
            }
        }
    }
    return set;
}

Result<void> check_permission(const PermissionSet& set, std::string_view key, const CallOrigin& origin) {
    const auto refused = [&] { return Err("Command " + text::shortened(key) + " not allowed by ACL"); };
    auto allowed = set.allowed.find(key);
    // An absent key is refused like a key none of whose entries applies: allowance must be
    // explicit.
    if (allowed == set.allowed.end() || std::none_of(allowed->second.begin(), allowed->second.end(),
                                                     [&](const AllowEntry& e) { return applies(e, origin); }))
        return refused();
    // A deny entry wins over any allow entry for the same origin, whatever their order in the
    // source.
    if (auto denied = set.denied.find(key);
        denied != set.denied.end() && std::any_of(denied->second.begin(), denied->second.end(),
                                                  [&](const AllowEntry& e) { return applies(e, origin); }))
        return refused();
    return {};
}

bool open_target_allowed(std::string_view target) {
    // The targets that ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ finds, decided in constant time:
    // the word run may stop after its first character, so a scheme, one word character and any
    // character that ends no line are enough, and nothing less matches.
    for (const std::string_view scheme : {"mailto:", "tel:", "http://", "https://"}) {
        if (!target.starts_with(scheme))
            continue;
        const std::string_view rest = target.substr(scheme.size());
        const std::size_t word = leading_word_character(rest);
        // For "tel:1a", rest is "1a" and word is 1, so the check looks at 'a' and passes. "tel:1"
        // fails, because the pattern needs one more character after the word run.
        return word > 0 && rest.size() > word && rest[word] != '\n' && rest[word] != '\r';
    }
    return false;
}

} // namespace tolvex::shell
