#pragma once
// The permission set of the shell's facility commands ("plugin:" + facility + "|" + command):
// which window and which kind of page may call which key. Fixed at build time, read-only after.

#include "base/result.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::shell {

// A label pattern: "*" stands for any run of characters, "?" for one; the rest is literal.
class GlobPattern {
public:
    static Result<GlobPattern> compile(std::string_view pattern);
    bool matches(std::string_view label) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

enum class PageContext {
    Local,  // a page of the program's own embedded files
    Remote, // any other page
};

struct AllowEntry {
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    PageContext context = PageContext::Local;
};

struct PermissionSet {
    std::map<std::string, std::vector<AllowEntry>, std::less<>> allowed;
    std::map<std::string, std::vector<AllowEntry>, std::less<>> denied;
};

// Where a call came from, as the bridge saw it.
struct CallOrigin {
    std::string window;
    std::string webview;
    PageContext context = PageContext::Remote;
};

// True for "plugin:" + lower-case facility + "|" + lower-case command (letters, digits, "_").
bool is_facility_key(std::string_view key);

// Resolves the grants of the permission source into the set; fails on a malformed source.
Result<PermissionSet> resolve_permissions(const nlohmann::json& source);

// Allows a call when an allow entry applies and no deny entry does; otherwise the refusal text
// "Command {key} not allowed by ACL".
Result<void> check_permission(const PermissionSet& set, std::string_view key, const CallOrigin& origin);

// The targets the shell's open operation accepts: mail, telephone and web addresses.
bool open_target_allowed(std::string_view target);

} // namespace tolvex::shell
