#pragma once
// The current user's registry, as far as the shell uses it: whether a value exists, and deleting
// it. Keys are paths below HKEY_CURRENT_USER with backslashes. On Linux a small store under the
// user's configuration folder stands in for it. Any thread; nothing here reports a failure.

#include <memory>
#include <string_view>

namespace tolvex::platform {

class UserRegistry {
public:
    virtual ~UserRegistry() = default;
    // False also when the key cannot be opened.
    virtual bool value_exists(std::string_view key, std::string_view name) = 0;
    // Does nothing when the key cannot be opened; the outcome is not reported.
    virtual void delete_value(std::string_view key, std::string_view name) = 0;
};

std::shared_ptr<UserRegistry> system_user_registry();

} // namespace tolvex::platform
