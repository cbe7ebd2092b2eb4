#include "shell/win32/web_view.h"

#include "base/logging.h"

namespace tolvex::shell {
namespace {

class PagelessView final : public WebView {
public:
    Result<void> evaluate(const std::string&) override { return Err(std::string(kWebViewUnavailable)); }
    Result<void> run_editing_command(EditingCommand) override {
        return Err(std::string(kWebViewUnavailable));
    }
};

} // namespace

std::unique_ptr<WebView> open_web_view(HWND, const WindowSpec& spec) {
    logging::warn(logging::kLibTarget,
                  "window " + spec.config.label + " shows no page: " + std::string(kWebViewUnavailable));
    return std::make_unique<PagelessView>();
}

} // namespace tolvex::shell
