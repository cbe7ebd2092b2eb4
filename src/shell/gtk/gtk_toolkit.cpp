#include "shell/gtk/gtk_toolkit.h"

#include "base/logging.h"
#include "platform/graphics.h"
#include "shell/bridge.h"

#include <random>

namespace tolvex::shell {
namespace {

constexpr const char* kHandlerName = "tolvex";
constexpr std::size_t kTokenLength = 32;

std::string random_token() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (std::size_t i = 0; i < kTokenLength; ++i)
        token.push_back(kHex[device() % 16]);
    return token;
}

GdkPixbuf* decode_png(const std::string& png, GError** error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", error);
    if (!loader)
        return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), error) &&
        gdk_pixbuf_loader_close(loader, error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf)
            g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

std::string take_error(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
    return text;
}

} // namespace

struct GtkToolkit::Window {
    GtkToolkit* owner = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    bool loaded = false; // the first page load has finished
};

namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value))
        return;
    gchar* text = jsc_value_to_string(value);
    window->owner->handle_message(*window, text ? text : "");
    g_free(text);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkToolkit*>(data)->handle_scheme_request(request);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    return window->owner->handle_policy(*window, decision, type) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    window->owner->handle_close(*window);
    return TRUE; // never destroyed by a close request
}

gboolean on_wake(gpointer data);
gboolean on_tray_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
        toolkit->popup_menu(reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    toolkit->handle_tray_button(event);
    return FALSE;
}

gboolean on_tray_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    static_cast<GtkToolkit*>(data)->handle_tray_button(event);
    return FALSE;
}

void on_tray_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<GtkToolkit*>(data)->popup_menu(nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED)
        window->owner->handle_load_finished(*window);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    static_cast<GtkToolkit*>(data)->handle_automation_started(session);
}

// The session drives the window the program already shows; it never gets a window of its own.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkToolkit::Window*>(data)->view;
}

void on_menu_item(GtkMenuItem* item, gpointer data) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tolvex-id"));
    static_cast<GtkToolkit*>(data)->handle_menu_item(id ? id : "");
}

} // namespace

Result<std::unique_ptr<GtkToolkit>> GtkToolkit::create(const WindowIcon& default_icon,
                                                       std::optional<AutomationInfo> automation) {
    if (!gtk_init_check(nullptr, nullptr))
        return Err("cannot open the display");
    return std::unique_ptr<GtkToolkit>(new GtkToolkit(default_icon, std::move(automation)));
}

GtkToolkit::GtkToolkit(const WindowIcon& default_icon, std::optional<AutomationInfo> automation)
    : token_(random_token()), automation_(std::move(automation)) {
    if (default_icon.rgba.size() == std::size_t(default_icon.width) * default_icon.height * 4 &&
        default_icon.width) {
        GdkPixbuf* icon = gdk_pixbuf_new_from_data(default_icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                   int(default_icon.width), int(default_icon.height),
                                                   int(default_icon.width * 4), nullptr, nullptr);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
    }
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

GtkToolkit::~GtkToolkit() {
    for (auto& [label, window] : windows_)
        if (window->window)
            gtk_widget_destroy(window->window);
    if (menu_)
        gtk_widget_destroy(menu_);
    if (tray_)
        g_object_unref(tray_);
    if (bus_)
        g_object_unref(bus_);
}

std::string GtkToolkit::native_post() const {
    return "(text) => window.webkit.messageHandlers." + std::string(kHandlerName) + ".postMessage(\"" +
           token_ + "\" + text)";
}

GtkWindow* GtkToolkit::native_window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : GTK_WINDOW(it->second->window);
}

WebKitWebView* GtkToolkit::native_view(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second->view;
}

bool GtkToolkit::tray_embedded() const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return tray_ && gtk_status_icon_is_embedded(GTK_STATUS_ICON(tray_));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void GtkToolkit::run_impl() {
    gtk_main();
}

void GtkToolkit::quit_impl() {
    gtk_main_quit();
}

namespace {
gboolean on_wake(gpointer data) {
    static_cast<GtkToolkit*>(data)->run_pending_tasks();
    return G_SOURCE_REMOVE;
}
} // namespace

void GtkToolkit::wake_impl() {
    if (!wake_pending_.exchange(true))
        g_idle_add(on_wake, this);
}

void GtkToolkit::run_pending_tasks() {
    wake_pending_ = false;
    drain_tasks();
}

void GtkToolkit::handle_load_finished(Window& window) {
    if (window.loaded)
        return;
    window.loaded = true;
    // The program's own line (the shell's targets log warnings only): start-up timing reads it.
    logging::info(logging::kLibTarget, "window " + window.label + ": first page load finished");
}

void GtkToolkit::handle_automation_started(WebKitAutomationSession* session) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation_->name.c_str());
    webkit_application_info_set_version(info, automation_->version.major, automation_->version.minor,
                                        automation_->version.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), automated_);
    logging::info(logging::kLibTarget, "automation session started");
}

void GtkToolkit::handle_menu_item(const std::string& id) {
    if (events())
        events()->on_tray_menu(id);
}

Result<void> GtkToolkit::create_window_impl(const WindowSpec& spec) {
    auto window = std::make_unique<Window>();
    window->owner = this;
    window->label = spec.config.label;

    const std::string data = spec.data_directory.string();
    const std::string cache = (spec.data_directory / "cache").string();
    WebKitWebsiteDataManager* manager =
        spec.config.incognito
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
    window->context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(window->context, std::string(kScheme).c_str(), on_scheme_request,
                                           this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(window->context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    window->content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler(window->content, kHandlerName))
        return Err("the bridge's message handler could not be registered");
    WebKitUserScript* script =
        webkit_user_script_new(spec.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window->content, script);
    webkit_user_script_unref(script);
    g_signal_connect(window->content, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(on_script_message), window.get());

    // Only one web context of the process may allow automation: the first window's.
    const bool automated = automation_ && !automated_;
    if (automated) {
        webkit_web_context_set_automation_allowed(window->context, TRUE);
        g_signal_connect(window->context, "automation-started", G_CALLBACK(on_automation_started), this);
        automated_ = window.get();
    }
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", window->context,
                                                "user-content-manager", window->content,
                                                "is-controlled-by-automation", automated, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Under software GL the compositor's buffers cost this small window far more memory than
    // painting it on the CPU (about half the web process); on a GPU, the library's policy stands.
    if (!platform::hardware_gl_available())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
    g_signal_connect(window->view, "create", G_CALLBACK(on_create), window.get());
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());

    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window->window = top;
    gtk_window_set_title(GTK_WINDOW(top), spec.config.title.c_str());
    gtk_window_set_decorated(GTK_WINDOW(top), spec.config.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(GTK_WINDOW(top), spec.config.resizable ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(top), spec.config.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_default_size(GTK_WINDOW(top), int(spec.config.width), int(spec.config.height));
    // A window that cannot be resized takes its content's request as its size.
    gtk_widget_set_size_request(
        GTK_WIDGET(window->view),
        spec.config.resizable ? int(spec.config.min_width.value_or(1)) : int(spec.config.width),
        spec.config.resizable ? int(spec.config.min_height.value_or(1)) : int(spec.config.height));
    if (spec.config.center)
        gtk_window_set_position(GTK_WINDOW(top), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(top), GTK_WIDGET(window->view));
    g_signal_connect(top, "delete-event", G_CALLBACK(on_delete), window.get());

    webkit_web_view_load_uri(window->view, spec.start_url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window->view));
    if (spec.config.visible) {
        gtk_widget_show(top);
        if (spec.config.focus)
            gtk_window_present(GTK_WINDOW(top));
    }
    windows_[spec.config.label] = std::move(window);
    return {};
}

void GtkToolkit::handle_message(Window& window, const std::string& text) {
    MessageSource source;
    source.window = window.label;
    const char* uri = webkit_web_view_get_uri(window.view);
    source.page_url = uri ? uri : "";
    // Only the bridge script, injected into the top frame alone, knows the token.
    source.top_frame = text.compare(0, token_.size(), token_) == 0;
    if (events())
        events()->on_ipc_message(source, source.top_frame ? text.substr(token_.size()) : std::string());
}

void GtkToolkit::handle_scheme_request(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only the program's own host is served; "tolvex://elsewhere/" is no page of ours.
    const bool own = uri && page_context(uri) == PageContext::Local;
    auto asset = own && events() ? events()->on_asset_request(path ? path : "/")
                                 : Result<Asset>(Err("asset not found"));
    if (!asset.ok()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(asset->bytes.size()));
    webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool GtkToolkit::handle_policy(Window&, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return false; // the default handling
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const bool own = page_context(uri) == PageContext::Local || uri == "about:blank";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
        webkit_policy_decision_use(decision);
        return true;
    }
    // Anything else never loads here; a link the user followed opens in the system's browser.
    webkit_policy_decision_ignore(decision);
    const bool followed =
        webkit_navigation_action_is_user_gesture(action) ||
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (events() && !own)
        events()->on_outside_navigation(uri, followed);
    return true;
}

void GtkToolkit::handle_close(Window& window) {
    if (events())
        events()->on_close_requested(window.label);
}

#define TOLVEX_WINDOW(label) (*windows_.find(label)->second)

Result<void> GtkToolkit::show_window_impl(const std::string& label) {
    gtk_widget_show(TOLVEX_WINDOW(label).window);
    gtk_window_deiconify(GTK_WINDOW(TOLVEX_WINDOW(label).window));
    return {};
}

Result<void> GtkToolkit::hide_window_impl(const std::string& label) {
    gtk_widget_hide(TOLVEX_WINDOW(label).window);
    return {};
}

Result<void> GtkToolkit::minimize_window_impl(const std::string& label) {
    gtk_window_iconify(GTK_WINDOW(TOLVEX_WINDOW(label).window));
    return {};
}

Result<void> GtkToolkit::focus_window_impl(const std::string& label) {
    gtk_window_present(GTK_WINDOW(TOLVEX_WINDOW(label).window));
    return {};
}

Result<bool> GtkToolkit::is_window_visible_impl(const std::string& label) {
    return gtk_widget_get_visible(TOLVEX_WINDOW(label).window) == TRUE;
}

Result<void> GtkToolkit::start_dragging_impl(const std::string& label) {
    GtkWidget* top = TOLVEX_WINDOW(label).window;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return Err("no pointer to drag with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(top), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkToolkit::deliver_impl(const std::string& label, const std::string& script) {
    webkit_web_view_evaluate_javascript(TOLVEX_WINDOW(label).view, script.c_str(), gssize(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

#undef TOLVEX_WINDOW

G_GNUC_BEGIN_IGNORE_DEPRECATIONS // GtkStatusIcon is GTK 3's tray icon, deprecated but the one that works

    Result<void>
    GtkToolkit::create_tray_impl(const TraySpec& spec) {
    GError* error = nullptr;
    GdkPixbuf* picture = decode_png(spec.icon_png, &error);
    if (!picture)
        return Err(take_error(error, "the tray picture is not a PNG"));
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(picture);
    g_object_unref(picture);
    gtk_status_icon_set_title(icon, spec.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, spec.tooltip.c_str());
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_tray_press), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_tray_release), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(on_tray_popup), this);
    gtk_status_icon_set_visible(icon, TRUE);
    tray_ = G_OBJECT(icon);
    return set_tray_menu_impl(spec.menu);
}

Result<void> GtkToolkit::set_tray_tooltip_impl(const std::string& tooltip) {
    gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(tray_), tooltip.c_str());
    // The icon's window carries the text too, for whatever reads the window system (tests, screen
    // readers) rather than hovering.
    gtk_status_icon_set_title(GTK_STATUS_ICON(tray_), tooltip.c_str());
    return {};
}

Result<void> GtkToolkit::set_tray_icon_impl(const std::string& png) {
    GError* error = nullptr;
    GdkPixbuf* picture = decode_png(png, &error);
    if (!picture)
        return Err(take_error(error, "the tray picture is not a PNG"));
    gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(tray_), picture);
    g_object_unref(picture);
    return {};
}

void GtkToolkit::handle_tray_button(GdkEventButton* event) {
    if (!events() || (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE))
        return;
    TrayClick click;
    click.button = event->button == GDK_BUTTON_PRIMARY     ? MouseButton::Left
                   : event->button == GDK_BUTTON_SECONDARY ? MouseButton::Right
                                                           : MouseButton::Middle;
    click.state = event->type == GDK_BUTTON_PRESS ? ButtonState::Pressed : ButtonState::Released;
    events()->on_tray_click(click);
}

G_GNUC_END_IGNORE_DEPRECATIONS

Result<void> GtkToolkit::set_tray_menu_impl(const std::vector<MenuItem>& menu) {
    GtkWidget* built = gtk_menu_new();
    for (const auto& item : menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
        g_object_set_data_full(G_OBJECT(entry), "tolvex-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(built), entry);
    }
    gtk_widget_show_all(built);
    g_object_ref_sink(built);
    if (menu_) {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    menu_ = built;
    return {};
}

void GtkToolkit::popup_menu(const GdkEvent* event) {
    if (menu_)
        gtk_menu_popup_at_pointer(GTK_MENU(menu_), event);
}

void GtkToolkit::show_about_impl(const std::string& name, const std::string& version) {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                               "Name: %s\nVersion: %s", name.c_str(), version.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), ("About " + name).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

bool GtkToolkit::notifications_available_impl() {
    if (!bus_)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

Result<void> GtkToolkit::notify_impl(const std::string& title, const std::string& body) {
    if (!bus_)
        return Err("no session bus for notifications");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Tolvex", 0u, "", title.c_str(), body.c_str(), nullptr, nullptr, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        return Err(take_error(error, "the notification was not shown"));
    g_variant_unref(reply);
    return {};
}

} // namespace tolvex::shell
