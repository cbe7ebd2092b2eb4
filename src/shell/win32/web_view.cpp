#include "shell/win32/web_view.h"

#include "base/logging.h"
#include "platform/windows/os_error.h"
#include "platform/windows/utf16.h"
#include "shell/bridge.h"

#include <WebView2.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <shlwapi.h>
#include <utility>

namespace tolvex::shell {
namespace {

// One reference to a COM object, released when it goes.
template <class T> class Com {
public:
    Com() = default;
    Com(const Com& other) : object_(other.object_) {
        if (object_)
            object_->AddRef();
    }
    Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Com() {
        if (object_)
            object_->Release();
    }

    // Takes over the reference the caller holds.
    static Com adopt(T* object) {
        Com made;
        made.object_ = object;
        return made;
    }
    // Adds a reference of its own.
    static Com share(T* object) {
        if (object)
            object->AddRef();
        return adopt(object);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T** put() {
        *this = Com();
        return &object_;
    }
    // The object's other interface, or an empty reference when it has none.
    template <class Other> Com<Other> as(const IID& iid) const {
        Com<Other> other;
        if (object_)
            object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* object_ = nullptr;
};

// A handler interface of the web view (one Invoke method) carried out by a function.
template <class Interface, class... Args> class Handler final : public Interface {
public:
    Handler(const IID& iid, std::function<HRESULT(Args...)> body) : iid_(iid), body_(std::move(body)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(asked, iid_) || IsEqualIID(asked, IID_IUnknown)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

private:
    const IID& iid_;
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> body_;
};

template <class Method> struct HandlerFor;
template <class Interface, class... Args> struct HandlerFor<HRESULT (Interface::*)(Args...)> {
    using Type = Handler<Interface, Args...>;
};

template <class Interface, class Body> Com<Interface> handler(const IID& iid, Body body) {
    using Made = typename HandlerFor<decltype(&Interface::Invoke)>::Type;
    return Com<Interface>::adopt(new Made(iid, std::move(body)));
}

// A text the web view hands over, freed when it goes.
class ViewText {
public:
    ViewText() = default;
    ViewText(const ViewText&) = delete;
    ViewText& operator=(const ViewText&) = delete;
    ~ViewText() { CoTaskMemFree(text_); }
    LPWSTR* put() { return &text_; }
    // Lone surrogates become U+FFFD.
    std::string utf8() const { return text_ ? platform::narrow(text_) : std::string(); }

private:
    LPWSTR text_ = nullptr;
};

using CreateEnvironment = decltype(&CreateCoreWebView2EnvironmentWithOptions);

constexpr std::string_view kNoAnswer = "the web view could not be created: it did not answer in time";

// The loader's entry, from the program's own folder: a loader found on the search path (the
// working folder, PATH) could be anyone's.
Result<CreateEnvironment> loader_entry() {
    static HMODULE loader = nullptr; // kept for the process's life: the view's objects live in it
    if (!loader)
        loader = LoadLibraryExW(kWebViewLoader, nullptr,
                                LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader)
        return Err("the web view's loader " + platform::narrow(kWebViewLoader) +
                   " could not be loaded: " + platform::win32_error_text(GetLastError()));
    auto* entry = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!entry)
        return Err("the web view's loader " + platform::narrow(kWebViewLoader) +
                   " has no CreateCoreWebView2EnvironmentWithOptions: " +
                   platform::win32_error_text(GetLastError()));
    return entry;
}

// The request's path within the program's origin, without its query and fragment.
std::string request_path(std::string_view address) {
    address.remove_prefix(kWebViewOrigin.size());
    address = address.substr(0, address.find_first_of("?#"));
    return address.empty() ? "/" : std::string(address);
}

bool own_address(std::string_view address) {
    return page_context(address, kWebViewOrigin) == PageContext::Local;
}

// An opaque "rgb(r, g, b)" of the page's computed style.
std::optional<COREWEBVIEW2_COLOR> opaque_colour(const std::string& css) {
    int red = 0, green = 0, blue = 0;
    char end = 0;
    if (std::sscanf(css.c_str(), "rgb(%d, %d, %d%c", &red, &green, &blue, &end) != 4 || end != ')')
        return std::nullopt;
    const auto byte = [](int value) { return BYTE(std::clamp(value, 0, 255)); };
    return COREWEBVIEW2_COLOR{255, byte(red), byte(green), byte(blue)};
}

std::string failure_text(std::string_view what, HRESULT result) {
    return std::string(what) + ": " + platform::hresult_text(result);
}

} // namespace

struct WebView::Parts {
    HWND window = nullptr;
    std::string label;
    WebViewEvents events;
    Com<ICoreWebView2Environment> environment;
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> view;
    bool loaded = false; // the first page load has finished

    void set_background(COREWEBVIEW2_COLOR colour) {
        if (auto second = controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
            second->put_DefaultBackgroundColor(colour);
    }

    void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
        Com<ICoreWebView2WebResourceRequest> request;
        ViewText uri;
        if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put())))
            return;
        const std::string address = uri.utf8();
        if (!own_address(address))
            return;
        auto asset = events.asset(request_path(address));
        Com<ICoreWebView2WebResourceResponse> response;
        if (asset.ok()) {
            Com<IStream> stream = Com<IStream>::adopt(SHCreateMemStream(
                reinterpret_cast<const BYTE*>(asset->bytes.data()), UINT(asset->bytes.size())));
            const std::wstring headers = L"Content-Type: " + platform::widen(asset->mime);
            environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.put());
        } else {
            environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
        }
        if (response)
            args->put_Response(response.get());
    }

    void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
        ViewText source, text;
        args->get_Source(source.put());
        // The bridge posts texts; anything else is no call.
        if (FAILED(args->TryGetWebMessageAsString(text.put())))
            return;
        // Only the top-level document's messages arrive on the view's own channel; a frame's
        // come on the frame's, which the host does not hear.
        events.message(MessageSource{label, source.utf8(), true}, text.utf8());
    }

    void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
        ViewText uri;
        BOOL user = FALSE;
        args->get_Uri(uri.put());
        args->get_IsUserInitiated(&user);
        const std::string address = uri.utf8();
        if (own_address(address) || address == "about:blank")
            return;
        // Anything else never loads here; a link the user followed opens in the system's browser.
        args->put_Cancel(TRUE);
        events.outside_navigation(address, user != FALSE);
    }

    void new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
        ViewText uri;
        BOOL user = FALSE;
        args->get_Uri(uri.put());
        args->get_IsUserInitiated(&user);
        args->put_Handled(TRUE); // the view opens no window of its own
        const std::string address = uri.utf8();
        if (!own_address(address))
            events.outside_navigation(address, user != FALSE);
    }

    void navigation_completed(const std::shared_ptr<Parts>& self) {
        if (loaded)
            return;
        loaded = true;
        // The program's own line (the shell's targets log warnings only): start-up timing reads it.
        logging::info(logging::kLibTarget, "window " + label + ": first page load finished");
        // The view takes the page's own background, which it shows wherever the page has not
        // painted yet.
        std::weak_ptr<Parts> weak = self;
        view->ExecuteScript(L"getComputedStyle(document.documentElement).backgroundColor",
                            handler<ICoreWebView2ExecuteScriptCompletedHandler>(
                                IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                [weak](HRESULT result, LPCWSTR json) {
                                    auto parts = weak.lock();
                                    if (!parts || FAILED(result) || !json)
                                        return S_OK;
                                    const auto value =
                                        nlohmann::json::parse(platform::narrow(json), nullptr, false);
                                    if (value.is_string())
                                        if (auto colour = opaque_colour(value.get<std::string>()))
                                            parts->set_background(*colour);
                                    return S_OK;
                                })
                                .get());
    }
};

namespace {

// Sets what the window's settings ask of the view: scripts and messages on; the browser's own
// context menu, developer tools, accelerator keys, status bar, zoom and error page off.
void apply_settings(ICoreWebView2* view) {
    Com<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings)
        return;
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    if (auto third = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        third->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

WebViewFailure failed(std::string error, std::wstring notice) {
    return {std::move(error), std::move(notice)};
}

std::wstring generic_notice(const std::string& error) {
    return std::wstring(kWebViewFailedNotice) + platform::widen(error);
}

} // namespace

WebView::WebView(std::shared_ptr<Parts> parts) : parts_(std::move(parts)) {}

WebView::~WebView() {
    if (parts_->controller)
        parts_->controller->Close();
}

std::variant<std::unique_ptr<WebView>, WebViewFailure>
WebView::open(HWND window, const WindowSpec& spec, WebViewEvents events, const MessageWait& wait) {
    auto create = loader_entry();
    if (!create.ok())
        return failed(create.error(), kLoaderMissingNotice);
    auto parts = std::make_shared<Parts>();
    parts->window = window;
    parts->label = spec.config.label;
    parts->events = std::move(events);

    // The callbacks may come after a wait that gave up: what they fill outlives this call.
    struct Answer {
        std::optional<HRESULT> result;
    };
    auto environment_answer = std::make_shared<Answer>();
    const std::wstring folder = spec.data_directory.wstring();
    HRESULT started =
        (*create)(nullptr, folder.c_str(), nullptr,
                  handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                      [environment_answer, parts](HRESULT result, ICoreWebView2Environment* made) {
                          parts->environment = Com<ICoreWebView2Environment>::share(made);
                          environment_answer->result = result;
                          return S_OK;
                      })
                      .get());
    if (SUCCEEDED(started) && !wait([&] { return environment_answer->result.has_value(); }))
        return failed(std::string(kNoAnswer), generic_notice(std::string(kNoAnswer)));
    const HRESULT environment_result = FAILED(started) ? started : *environment_answer->result;
    if (FAILED(environment_result) || !parts->environment) {
        const std::string error = failure_text("the web view could not be created",
                                               FAILED(environment_result) ? environment_result : E_POINTER);
        // The loader finds no runtime installed.
        const bool no_runtime = environment_result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return failed(error, no_runtime ? std::wstring(kRuntimeMissingNotice) : generic_notice(error));
    }

    auto controller_answer = std::make_shared<Answer>();
    started = parts->environment->CreateCoreWebView2Controller(
        window, handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [controller_answer, parts](HRESULT result, ICoreWebView2Controller* made) {
                        parts->controller = Com<ICoreWebView2Controller>::share(made);
                        controller_answer->result = result;
                        return S_OK;
                    })
                    .get());
    if (SUCCEEDED(started) && !wait([&] { return controller_answer->result.has_value(); }))
        return failed(std::string(kNoAnswer), generic_notice(std::string(kNoAnswer)));
    const HRESULT controller_result = FAILED(started) ? started : *controller_answer->result;
    if (FAILED(controller_result) || !parts->controller ||
        FAILED(parts->controller->get_CoreWebView2(parts->view.put())) || !parts->view) {
        const std::string error = failure_text("the web view's controller could not be created",
                                               FAILED(controller_result) ? controller_result : E_POINTER);
        return failed(error, generic_notice(error));
    }

    const COREWEBVIEW2_COLOR background{255, GetRValue(kPageBackground), GetGValue(kPageBackground),
                                        GetBValue(kPageBackground)};
    parts->set_background(background);
    std::unique_ptr<WebView> made(new WebView(parts));
    made->fit();
    ICoreWebView2* view = parts->view.get();
    apply_settings(view);
    // Before the first navigation, so that it is in the start page before the page's own scripts.
    view->AddScriptToExecuteOnDocumentCreated(platform::widen(spec.bridge_script).c_str(), nullptr);

    std::weak_ptr<Parts> weak = parts;
    EventRegistrationToken token;
    const std::wstring filter = platform::widen(kWebViewOrigin) + L"/*";
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                if (auto parts = weak.lock(); parts && args)
                    parts->serve(args);
                return S_OK;
            })
            .get(),
        &token);
    view->add_WebMessageReceived(handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         if (auto parts = weak.lock(); parts && args)
                                             parts->receive(args);
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_NavigationStarting(handler<ICoreWebView2NavigationStartingEventHandler>(
                                     IID_ICoreWebView2NavigationStartingEventHandler,
                                     [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                         if (auto parts = weak.lock(); parts && args)
                                             parts->navigation_starting(args);
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_NewWindowRequested(handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                     IID_ICoreWebView2NewWindowRequestedEventHandler,
                                     [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                         if (auto parts = weak.lock(); parts && args)
                                             parts->new_window_requested(args);
                                         return S_OK;
                                     })
                                     .get(),
                                 &token);
    view->add_NavigationCompleted(handler<ICoreWebView2NavigationCompletedEventHandler>(
                                      IID_ICoreWebView2NavigationCompletedEventHandler,
                                      [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                          if (auto parts = weak.lock())
                                              parts->navigation_completed(parts);
                                          return S_OK;
                                      })
                                      .get(),
                                  &token);

    const HRESULT navigated = view->Navigate(platform::widen(spec.start_url).c_str());
    if (FAILED(navigated)) {
        const std::string error = failure_text("the web view could not open its start page", navigated);
        return failed(error, generic_notice(error));
    }
    return made;
}

Result<void> WebView::evaluate(const std::string& script) {
    const HRESULT run = parts_->view->ExecuteScript(platform::widen(script).c_str(), nullptr);
    if (FAILED(run))
        return Err(failure_text("the page could not run the script", run));
    return {};
}

Result<void> WebView::run_editing_command(EditingCommand command) {
    static constexpr std::array<const char*, 6> kCommands{"cut",       "copy", "paste",
                                                          "selectAll", "undo", "redo"};
    return evaluate("document.execCommand(\"" + std::string(kCommands[std::size_t(command)]) + "\")");
}

void WebView::fit() {
    RECT client;
    if (GetClientRect(parts_->window, &client))
        parts_->controller->put_Bounds(client);
}

void WebView::parent_moved() {
    parts_->controller->NotifyParentWindowPositionChanged();
}

void WebView::set_visible(bool visible) {
    parts_->controller->put_IsVisible(visible ? TRUE : FALSE);
}

} // namespace tolvex::shell
