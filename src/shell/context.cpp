/*
 * Builds the application context once from compiled-in sources: the configuration, package
 * information, permission set and default icon. Any source that fails to read becomes a
 * std::logic_error through or_fail. The context keeps a pointer to the given web files, which must
 * outlive it. AppContext::window looks up a window's entry by its label.
 */
#include "shell/context.h"

#include "shell/generated.h"

#include <stdexcept>

namespace tolvex::shell {
namespace {

// Unwraps a result or throws with `what` in front of the error, as in "compiled-in permissions:
// <error>".
template <class T> T or_fail(Result<T> result, const char* what) {
    if (!result.ok())
        throw std::logic_error(std::string(what) + ": " + result.error());
    return std::move(result).value();
}

} // namespace

// This is a linear search in configuration order, so with duplicate labels the first entry wins.
// The pointer refers into `config` and stays valid as long as the context does.
const WindowConfig* AppContext::window(std::string_view label) const {
    for (const auto& w : config.windows)
        if (w.label == label)
            return &w;
    return nullptr;
}

AppContext generated_context(const EmbeddedFiles& assets) {
    const auto config_source = nlohmann::json::parse(generated::app_config_source());
    AppContext context;
    context.config = or_fail(read_app_config(config_source), "compiled-in configuration");
    context.package = or_fail(read_package_info(config_source), "compiled-in package information");
    context.permissions = or_fail(resolve_permissions(nlohmann::json::parse(generated::permissions_source())),
                                  "compiled-in permissions");
    const auto rgba = generated::default_icon_rgba();
    // 32 * 32 * 4 = 4096 bytes: a 32 by 32 image with four bytes (red, green, blue, alpha) per
    // pixel.
    if (rgba.size() != 32 * 32 * 4)
        throw std::logic_error("compiled-in default icon has the wrong size");
    context.default_icon = {rgba, 32, 32};
    context.assets = &assets;
    return context;
}

} // namespace tolvex::shell
