#pragma once
// The web view of a Win32 window: the few operations the toolkit asks of it. This build has no
// web view to host (the system's web view needs its SDK and runtime, neither of which the build
// has), so every window shows its plain client area without a page, and each operation answers
// kWebViewUnavailable. UI thread only.

#include "base/result.h"
#include "shell/toolkit.h"

#include <memory>
#include <string>
#include <string_view>
#include <windows.h>

namespace tolvex::shell {

inline constexpr std::string_view kWebViewUnavailable = "the Windows web view is not available in this build";

class WebView {
public:
    virtual ~WebView() = default;
    // Runs the script in the page's top frame.
    virtual Result<void> evaluate(const std::string& script) = 0;
    virtual Result<void> run_editing_command(EditingCommand command) = 0;
};

// The web view of the window, opened with the window's start page, bridge script and profile
// folder: here the page-less one, which logs once that the window shows no page.
std::unique_ptr<WebView> open_web_view(HWND window, const WindowSpec& spec);

} // namespace tolvex::shell
