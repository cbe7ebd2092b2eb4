/*
 * Stands in for a per-user registry with a folder tree under the XDG config home. value_file maps
 * a backslash-separated key and a value name to one file. value_exists checks that a regular file
 * is there, and delete_value removes it, ignoring any error.
 */
#include "platform/registry.h"

#include "platform/linux/xdg.h"

#include <optional>
#include <string>
#include <system_error>

namespace tolvex::platform {
namespace {

// Linux has no registry; the older registration is kept as files of a small store, one file per
// value: <config>/tolvex-registry/HKEY_CURRENT_USER/<key folders>/<value name>.
class FileRegistry final : public UserRegistry {
public:
    bool value_exists(std::string_view key, std::string_view name) override {
        const auto file = value_file(key, name);
        std::error_code ec;
        return file && std::filesystem::is_regular_file(*file, ec);
    }

    void delete_value(std::string_view key, std::string_view name) override {
        if (const auto file = value_file(key, name)) {
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
        }
    }

private:
    // Nothing for a key or name that would step outside the store.
    static std::optional<std::filesystem::path> value_file(std::string_view key, std::string_view name) {
        // A part is refused when it is empty, is "." or "..", or holds a slash or NUL, so no part
        // can climb out of the store or split into more levels.
        auto safe = [](std::string_view part) {
            return !part.empty() && part != "." && part != ".." && part.find('/') == std::string_view::npos &&
                   part.find('\0') == std::string_view::npos;
        };
        std::filesystem::path file = linux_xdg::config_home() / "tolvex-registry" / "HKEY_CURRENT_USER";
        std::size_t start = 0;
        // The `<=` lets the last part, after the final backslash, be read. "A\B" becomes A/B,
        // while an empty key or a trailing or doubled backslash yields an empty part and so
        // nothing.
        while (start <= key.size()) {
            std::size_t end = key.find('\\', start);
            if (end == std::string_view::npos)
                end = key.size();
            const std::string_view part = key.substr(start, end - start);
            if (!safe(part))
                return std::nullopt;
            file /= std::string(part);
            start = end + 1;
        }
        if (!safe(name) || name.find('\\') != std::string_view::npos)
            return std::nullopt;
        return file / std::string(name);
    }
};

} // namespace

std::shared_ptr<UserRegistry> system_user_registry() {
    return std::make_shared<FileRegistry>();
}

} // namespace tolvex::platform
