#pragma once
// The system's web view inside a Win32 window: its environment made with the window's profile
// folder, its controller filling the window's client area, the program's own pages served from
// the embedded files under kWebViewOrigin, the bridge script in every top-level page, the page's
// messages, and navigation kept on the program's own pages. The loader, kWebViewLoader, is taken
// from the program's own folder only, never from the search path. UI thread only.

#include "base/result.h"
#include "shell/toolkit.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <windows.h>

namespace tolvex::shell {

// The program's own origin in this web view, which answers only the http scheme for a host of
// the program's choosing.
inline constexpr std::string_view kWebViewOrigin = "http://tolvex.localhost";
inline constexpr const wchar_t* kWebViewLoader = L"WebView2Loader.dll";
// The bridge's native post: the view's message channel of the top-level document.
inline constexpr std::string_view kWebViewNativePost = "(text) => window.chrome.webview.postMessage(text)";

// What the user is told, in a box with this title, when the window cannot show its page and the
// program ends: what is missing and where it comes from.
inline constexpr const wchar_t* kStartFailureTitle = L"Tolvex не запускается";
inline constexpr const wchar_t* kRuntimeMissingNotice =
    L"Для работы Tolvex нужна среда выполнения Microsoft Edge WebView2. Она входит в Windows 11 и "
    L"обновлённую Windows 10. Установите её с сайта Microsoft (Microsoft Edge WebView2 Runtime) и "
    L"запустите Tolvex снова.";
inline constexpr const wchar_t* kLoaderMissingNotice =
    L"В папке программы нет файла WebView2Loader.dll, без которого Tolvex не может показать своё окно. "
    L"Установите Tolvex заново.";
inline constexpr const wchar_t* kWebViewFailedNotice =
    L"Tolvex не смог открыть своё окно: среда выполнения Microsoft Edge WebView2 не запустилась. "
    L"Переустановите её с сайта Microsoft и запустите Tolvex снова.\n\nПодробности: ";

// What the page asks of the toolkit; each runs on the UI thread.
struct WebViewEvents {
    std::function<void(const MessageSource& source, const std::string& text)> message;
    std::function<Result<Asset>(std::string_view path)> asset;
    std::function<void(const std::string& url, bool user_initiated)> outside_navigation;
};

// Runs the thread's messages until the condition holds; false when it gave up waiting.
using MessageWait = std::function<bool(const std::function<bool()>& done)>;

// Why the view could not be opened: the error's display text, and what the user is told.
struct WebViewFailure {
    std::string error;
    std::wstring notice;
};

class WebView {
public:
    // Opens the view in the window with the window's profile folder and bridge script, and starts
    // loading its start page. The environment and the controller come back through callbacks,
    // which `wait` lets arrive.
    static std::variant<std::unique_ptr<WebView>, WebViewFailure>
    open(HWND window, const WindowSpec& spec, WebViewEvents events, const MessageWait& wait);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Runs the script in the page's top frame.
    Result<void> evaluate(const std::string& script);
    Result<void> run_editing_command(EditingCommand command);
    // The view takes the window's client area again (after a change of size or scale).
    void fit();
    // The window moved: the view's popups follow it.
    void parent_moved();
    void set_visible(bool visible);

    struct Parts; // the view's COM objects and handlers

private:
    explicit WebView(std::shared_ptr<Parts> parts);
    std::shared_ptr<Parts> parts_;
};

// The colour the window and the view show where the page has not painted yet: the web
// interface's own background, so that no white flashes before the first page.
inline constexpr COLORREF kPageBackground = RGB(0x0a, 0x0a, 0x0f);

} // namespace tolvex::shell
