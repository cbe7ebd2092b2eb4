#include "shell/gtk/gtk_toolkit.h"

#include "base/logging.h"
#include "platform/graphics.h"
#include "shell/bridge.h"

#include <array>
#include <random>

namespace tolvex::shell {
namespace {

constexpr const char* kHandlerName = "tolvex";
constexpr std::size_t kTokenLength = 32;
// A window waits this long for its page before it is shown regardless.
constexpr guint kShowAnywaySeconds = 10;
// What a window manager's title bar needs besides the title: the icon, the buttons and margins.
constexpr int kTitleBarRoom = 160;

std::string random_token() {
    std::random_device device;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (std::size_t i = 0; i < kTokenLength; ++i)
        token.push_back(kHex[device() % 16]);
    return token;
}

GdkPixbuf* pixbuf_of(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

Rect physical(const GdkRectangle& r, int scale) {
    return {{r.x * scale, r.y * scale}, {r.width * scale, r.height * scale}};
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
    GtkWidget* box = nullptr; // the menu bar, when there is one, above the web view
    GtkWidget* menu_bar = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    bool always_on_top = false; // as last asked; the window manager's state may lag behind
    bool loaded = false;        // the first page load has finished
    // A window shown at its creation waits for its page: until the web process paints, a web view
    // shows its own background (white) and the empty window the desktop theme's (grey).
    bool show_pending = false;
    bool focus_on_show = false;
    guint show_anyway = 0; // the timer that shows it when the page never loads
};

struct GtkToolkit::Tray {
    GtkToolkit* owner = nullptr;
    std::string id;
    GtkStatusIcon* icon = nullptr;
    GtkWidget* menu = nullptr;
    GtkAccelGroup* accelerators = nullptr;
    bool menu_on_left_click = true;
    // A left press opened the menu, whose grab may take the release from the icon: the first
    // release of the left button, on the icon or on the menu, completes the click.
    bool left_release_owed = false;
    std::function<void(const TrayClick&)> on_click;
};

// What a menu entry does when chosen; owned by the entry's widget.
struct MenuEntryData {
    GtkToolkit* owner = nullptr;
    std::string id;
    std::function<void()> action;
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

std::optional<TrayClick> click_of(const GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return std::nullopt;
    TrayClick click;
    click.button = event->button == GDK_BUTTON_PRIMARY     ? MouseButton::Left
                   : event->button == GDK_BUTTON_SECONDARY ? MouseButton::Right
                                                           : MouseButton::Middle;
    click.state = event->type == GDK_BUTTON_PRESS ? ButtonState::Pressed : ButtonState::Released;
    return click;
}

void popup_tray_menu(GtkToolkit::Tray& tray, const GdkEvent* event) {
    if (!tray.menu)
        return;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(tray.menu));
    if (entries)
        gtk_menu_popup_at_pointer(GTK_MENU(tray.menu), event);
    g_list_free(entries);
}

gboolean on_tray_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto& tray = *static_cast<GtkToolkit::Tray*>(data);
    const auto click = click_of(event);
    if (!click)
        return FALSE;
    tray.owner->handle_tray_click(tray, *click);
    const bool left = click->button == MouseButton::Left;
    if (click->button == MouseButton::Right || (left && tray.menu_on_left_click)) {
        tray.left_release_owed = left;
        popup_tray_menu(tray, reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    return FALSE;
}

gboolean on_tray_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto& tray = *static_cast<GtkToolkit::Tray*>(data);
    const auto click = click_of(event);
    if (!click)
        return FALSE;
    if (click->button == MouseButton::Left)
        tray.left_release_owed = false;
    tray.owner->handle_tray_click(tray, *click);
    return FALSE;
}

gboolean on_tray_menu_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& tray = *static_cast<GtkToolkit::Tray*>(data);
    if (tray.left_release_owed && event->button == GDK_BUTTON_PRIMARY) {
        tray.left_release_owed = false;
        tray.owner->handle_tray_click(tray, {MouseButton::Left, ButtonState::Released});
    }
    return FALSE; // the menu goes on with the release as usual
}

void on_tray_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    popup_tray_menu(*static_cast<GtkToolkit::Tray*>(data), nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED)
        window->owner->handle_load_finished(*window);
}

// The view shows its background wherever the web process has not painted yet, and the window its
// own (the desktop theme's) wherever the view has not drawn yet, as in the first frame after the
// window is mapped: both take the page's.
void take_page_background(GtkToolkit::Window& window, const GdkRGBA& colour) {
    webkit_web_view_set_background_color(window.view, &colour);
    gchar* text = gdk_rgba_to_string(&colour);
    const std::string css = std::string("window { background-color: ") + text + "; }";
    g_free(text);
    GtkCssProvider* provider = gtk_css_provider_new();
    if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr))
        gtk_style_context_add_provider(gtk_widget_get_style_context(window.window),
                                       GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void on_page_background(GObject* view, GAsyncResult* result, gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    GdkRGBA colour{};
    if (value && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        // A transparent page would show the window's own background through: kept as it is.
        if (gdk_rgba_parse(&colour, text) && colour.alpha == 1.0)
            take_page_background(*window, colour);
        g_free(text);
    }
    if (value)
        g_object_unref(value);
    window->owner->reveal(*window);
}

gboolean on_show_anyway(gpointer data) {
    auto* window = static_cast<GtkToolkit::Window*>(data);
    window->show_anyway = 0;
    window->owner->reveal(*window);
    return G_SOURCE_REMOVE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    static_cast<GtkToolkit*>(data)->handle_automation_started(session);
}

// The session drives the window the program already shows; it never gets a window of its own.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<GtkToolkit::Window*>(data)->view;
}

void on_menu_item(GtkMenuItem*, gpointer data) {
    const auto& entry = *static_cast<MenuEntryData*>(data);
    entry.owner->handle_menu_item(entry.id, entry.action);
}

// Makes the entry report the item when chosen.
void connect_entry(GtkToolkit* owner, GtkWidget* entry, const MenuItem& item) {
    auto* data = new MenuEntryData{owner, item.id, item.action};
    g_object_set_data_full(G_OBJECT(entry), "tolvex-entry", data,
                           [](gpointer p) { delete static_cast<MenuEntryData*>(p); });
    g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), data);
}

void on_notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
    guint32 id = 0, reason = 0;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        g_variant_get(parameters, "(uu)", &id, &reason);
        static_cast<GtkToolkit*>(data)->handle_notification_closed(id);
    }
}

// The key of a shortcut as GDK names it.
guint keyval_of(const std::string& key) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 16> kNames{{
        {"Enter", "Return"},
        {"Escape", "Escape"},
        {"Space", "space"},
        {"Tab", "Tab"},
        {"Backspace", "BackSpace"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "Page_Up"},
        {"PageDown", "Page_Down"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Plus", "plus"},
    }};
    for (const auto& [name, gdk] : kNames)
        if (name == key)
            return gdk_keyval_from_name(gdk);
    if (key.size() == 1)
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(key[0])));
    return gdk_keyval_from_name(key.c_str()); // F1 to F24
}

void add_accelerator(GtkWidget* entry, GtkAccelGroup* group, const std::string& text) {
    auto accelerator = menu_accelerator(text);
    if (text.empty() || !accelerator.ok() || !group)
        return;
    const auto mods = GdkModifierType(
        (accelerator->control ? GDK_CONTROL_MASK : 0) | (accelerator->shift ? GDK_SHIFT_MASK : 0) |
        (accelerator->alt ? GDK_MOD1_MASK : 0) | (accelerator->super ? GDK_SUPER_MASK : 0));
    gtk_widget_add_accelerator(entry, "activate", group, keyval_of(accelerator->key), mods,
                               GTK_ACCEL_VISIBLE);
}

GtkWidget* entry_with_icon(const MenuItem& item) {
    GtkWidget* entry = gtk_menu_item_new();
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* full = pixbuf_of(*item.icon);
    GdkPixbuf* small = gdk_pixbuf_scale_simple(full, 16, 16, GDK_INTERP_BILINEAR);
    gtk_container_add(GTK_CONTAINER(row), gtk_image_new_from_pixbuf(small));
    gtk_container_add(GTK_CONTAINER(row), gtk_label_new(item.text.c_str()));
    gtk_container_add(GTK_CONTAINER(entry), row);
    g_object_unref(small);
    g_object_unref(full);
    return entry;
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
    if (bus_)
        closed_subscription_ = g_dbus_connection_signal_subscribe(
            bus_, "org.freedesktop.Notifications", "org.freedesktop.Notifications", "NotificationClosed",
            "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, this,
            nullptr);
}

GtkToolkit::~GtkToolkit() {
    for (auto& [label, window] : windows_) {
        if (window->show_anyway)
            g_source_remove(window->show_anyway);
        if (window->window)
            gtk_widget_destroy(window->window);
    }
    while (!trays_.empty())
        remove_tray_impl(std::string(trays_.begin()->first));
    if (popup_)
        gtk_widget_destroy(popup_);
    if (bus_) {
        g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
        g_object_unref(bus_);
    }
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

bool GtkToolkit::tray_embedded(std::string_view id) const {
    auto it = trays_.find(id);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return it != trays_.end() && gtk_status_icon_is_embedded(it->second->icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<Rect> GtkToolkit::tray_area(std::string_view id) const {
    auto it = trays_.find(id);
    GdkRectangle area;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (it == trays_.end() || !gtk_status_icon_get_geometry(it->second->icon, nullptr, &area, nullptr))
        return std::nullopt;
    G_GNUC_END_IGNORE_DEPRECATIONS
    return physical(area, 1);
}

bool GtkToolkit::tray_menu_open(std::string_view id) const {
    auto it = trays_.find(id);
    return it != trays_.end() && it->second->menu && gtk_widget_get_mapped(it->second->menu);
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
    // The view and the window take the page's own background; a window still waiting for its page
    // is shown after that.
    webkit_web_view_evaluate_javascript(window.view,
                                        "getComputedStyle(document.documentElement).backgroundColor", -1,
                                        nullptr, nullptr, nullptr, on_page_background, &window);
}

void GtkToolkit::reveal(Window& window) {
    if (window.show_anyway) {
        g_source_remove(window.show_anyway);
        window.show_anyway = 0;
    }
    if (!window.show_pending)
        return;
    window.show_pending = false;
    gtk_widget_show(window.window);
    if (window.focus_on_show)
        gtk_window_present(GTK_WINDOW(window.window));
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

// The choice runs once the menu has closed: an action may replace the menu it came from.
void GtkToolkit::handle_menu_item(const std::string& id, const std::function<void()>& action) {
    post([this, id, action] { report_menu_choice(id, action); });
}

void GtkToolkit::handle_tray_click(Tray& tray, const TrayClick& click) {
    report_tray_click(tray.on_click, click);
}

GtkWidget* GtkToolkit::build_menu(const std::vector<MenuItem>& menu, GtkAccelGroup* accelerators) {
    GtkWidget* built = gtk_menu_new();
    if (accelerators)
        gtk_menu_set_accel_group(GTK_MENU(built), accelerators);
    for (const auto& item : menu) {
        GtkWidget* entry = nullptr;
        switch (item.kind) {
        case MenuItemKind::Separator:
            entry = gtk_separator_menu_item_new();
            break;
        case MenuItemKind::Submenu:
            entry = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), build_menu(item.children, accelerators));
            break;
        case MenuItemKind::Check:
            entry = gtk_check_menu_item_new_with_label(item.text.c_str());
            // Before the handler is connected: setting the state activates the entry.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked ? TRUE : FALSE);
            break;
        case MenuItemKind::Normal:
            entry = item.icon ? entry_with_icon(item) : gtk_menu_item_new_with_label(item.text.c_str());
            break;
        }
        gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
        if (item.kind == MenuItemKind::Normal || item.kind == MenuItemKind::Check) {
            connect_entry(this, entry, item);
            add_accelerator(entry, accelerators, item.accelerator);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(built), entry);
    }
    gtk_widget_show_all(built);
    return built;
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
    window->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(window->box), GTK_WIDGET(window->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(top), window->box);
    window->accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(top), window->accelerators);
    g_object_unref(window->accelerators); // the window holds it
    g_signal_connect(top, "delete-event", G_CALLBACK(on_delete), window.get());

    webkit_web_view_load_uri(window->view, spec.start_url.c_str());
    gtk_widget_show_all(window->box);
    if (spec.config.visible) {
        window->show_pending = true;
        window->focus_on_show = spec.config.focus;
        window->show_anyway = g_timeout_add_seconds(kShowAnywaySeconds, on_show_anyway, window.get());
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

WindowState GtkToolkit::window_state_impl(const std::string& label) {
    Window& window = TOLVEX_WINDOW(label);
    GtkWindow* top = GTK_WINDOW(window.window);
    GdkWindow* native = gtk_widget_get_window(window.window);
    const int scale = gtk_widget_get_scale_factor(window.window);
    WindowState state;
    GdkRectangle inner{0, 0, 0, 0};
    gtk_window_get_size(top, &inner.width, &inner.height);
    GdkRectangle outer = inner;
    if (native) {
        gdk_window_get_origin(native, &inner.x, &inner.y);
        gdk_window_get_frame_extents(native, &outer);
    }
    GtkAllocation view;
    gtk_widget_get_allocation(GTK_WIDGET(window.view), &view);
    state.inner = physical(inner, scale);
    state.outer = physical(native ? outer : inner, scale);
    state.view = physical(view, scale);
    state.scale_factor = scale;
    const GdkWindowState flags = native ? gdk_window_get_state(native) : GdkWindowState(0);
    state.visible = gtk_widget_get_visible(window.window) == TRUE;
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = gtk_window_is_maximized(top) == TRUE;
    state.fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.focused = gtk_window_is_active(top) == TRUE;
    state.always_on_top = window.always_on_top;
    state.enabled = gtk_widget_get_sensitive(window.window) == TRUE;
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme, nullptr);
    gchar* lower = theme ? g_ascii_strdown(theme, -1) : nullptr;
    state.theme = prefer_dark || (lower && g_strrstr(lower, "dark")) ? Theme::Dark : Theme::Light;
    g_free(lower);
    g_free(theme);
    return state;
}

Result<void> GtkToolkit::show_window_impl(const std::string& label) {
    Window& window = TOLVEX_WINDOW(label);
    window.show_pending = false; // asked for now: shown now
    gtk_widget_show(window.window);
    gtk_window_deiconify(GTK_WINDOW(window.window));
    return {};
}

Result<void> GtkToolkit::hide_window_impl(const std::string& label) {
    Window& window = TOLVEX_WINDOW(label);
    window.show_pending = false;
    gtk_widget_hide(window.window);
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

Result<void> GtkToolkit::set_maximized_impl(const std::string& label, bool maximized) {
    GtkWindow* top = GTK_WINDOW(TOLVEX_WINDOW(label).window);
    maximized ? gtk_window_maximize(top) : gtk_window_unmaximize(top);
    return {};
}

Result<void> GtkToolkit::set_always_on_top_impl(const std::string& label, bool on_top) {
    Window& window = TOLVEX_WINDOW(label);
    gtk_window_set_keep_above(GTK_WINDOW(window.window), on_top ? TRUE : FALSE);
    window.always_on_top = on_top;
    return {};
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

Result<void> GtkToolkit::set_window_menu_impl(const std::string& label, const std::vector<MenuItem>& menu) {
    Window& window = TOLVEX_WINDOW(label);
    if (window.menu_bar) {
        gtk_widget_destroy(window.menu_bar);
        window.menu_bar = nullptr;
    }
    if (menu.empty())
        return {};
    window.menu_bar = gtk_menu_bar_new();
    for (const auto& item : menu) {
        // A bar shows its entries' menus; a plain entry on the bar acts when clicked.
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        gtk_widget_set_sensitive(entry, item.enabled ? TRUE : FALSE);
        if (item.kind == MenuItemKind::Submenu) {
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), build_menu(item.children, window.accelerators));
        } else if (item.kind != MenuItemKind::Separator) {
            connect_entry(this, entry, item);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(window.menu_bar), entry);
    }
    gtk_box_pack_start(GTK_BOX(window.box), window.menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(window.menu_bar);
    return {};
}

Result<void> GtkToolkit::popup_menu_impl(const std::string& label, const std::vector<MenuItem>& menu,
                                         std::optional<Position> at) {
    Window& window = TOLVEX_WINDOW(label);
    GdkWindow* native = gtk_widget_get_window(window.window);
    if (!native || !gtk_widget_get_visible(window.window))
        return Err("a menu opens only over a shown window");
    if (!at) {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window.window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        Position here;
        if (pointer)
            gdk_window_get_device_position(native, pointer, &here.x, &here.y, nullptr);
        at = here;
    }
    if (popup_)
        gtk_widget_destroy(popup_);
    popup_ = build_menu(menu, window.accelerators);
    gtk_menu_attach_to_widget(GTK_MENU(popup_), window.window, nullptr);
    const GdkRectangle point{at->x, at->y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup_), native, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
    return {};
}

Result<void> GtkToolkit::run_editing_command_impl(const std::string& label, EditingCommand command) {
    static constexpr std::array<const char*, 6> kCommands{
        WEBKIT_EDITING_COMMAND_CUT,        WEBKIT_EDITING_COMMAND_COPY, WEBKIT_EDITING_COMMAND_PASTE,
        WEBKIT_EDITING_COMMAND_SELECT_ALL, WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_REDO};
    webkit_web_view_execute_editing_command(TOLVEX_WINDOW(label).view, kCommands[std::size_t(command)]);
    return {};
}

Result<void> GtkToolkit::deliver_impl(const std::string& label, const std::string& script) {
    webkit_web_view_evaluate_javascript(TOLVEX_WINDOW(label).view, script.c_str(), gssize(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
}

#undef TOLVEX_WINDOW

std::vector<Monitor> GtkToolkit::monitors_impl() {
    GdkDisplay* display = gdk_display_get_default();
    std::vector<Monitor> monitors;
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* native = gdk_display_get_monitor(display, i);
        const int scale = gdk_monitor_get_scale_factor(native);
        GdkRectangle area, work;
        gdk_monitor_get_geometry(native, &area);
        gdk_monitor_get_workarea(native, &work);
        const char* model = gdk_monitor_get_model(native);
        monitors.push_back({model ? model : "", physical(area, scale), physical(work, scale), double(scale),
                            gdk_monitor_is_primary(native) == TRUE});
    }
    return monitors;
}

Position GtkToolkit::cursor_position_impl() {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    Position at;
    gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
    const int scale = gdk_monitor_get_scale_factor(gdk_display_get_monitor_at_point(display, at.x, at.y));
    return {at.x * scale, at.y * scale};
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS // GtkStatusIcon is GTK 3's tray icon, deprecated but the one that works

    Result<void>
    GtkToolkit::create_tray_impl(const TraySpec& spec) {
    auto tray = std::make_unique<Tray>();
    tray->owner = this;
    tray->id = spec.id;
    tray->menu_on_left_click = spec.menu_on_left_click;
    tray->on_click = spec.on_click;
    tray->accelerators = gtk_accel_group_new();
    tray->icon = gtk_status_icon_new();
    g_signal_connect(tray->icon, "button-press-event", G_CALLBACK(on_tray_press), tray.get());
    g_signal_connect(tray->icon, "button-release-event", G_CALLBACK(on_tray_release), tray.get());
    g_signal_connect(tray->icon, "popup-menu", G_CALLBACK(on_tray_popup), tray.get());
    const std::string id = spec.id;
    trays_[id] = std::move(tray);
    (void)set_tray_icon_impl(id, spec.icon);
    (void)set_tray_tooltip_impl(id, spec.tooltip);
    (void)set_tray_menu_impl(id, spec.menu);
    gtk_status_icon_set_visible(trays_[id]->icon, TRUE);
    return {};
}

void GtkToolkit::remove_tray_impl(const std::string& id) {
    auto it = trays_.find(id);
    Tray& tray = *it->second;
    gtk_status_icon_set_visible(tray.icon, FALSE);
    g_signal_handlers_disconnect_by_data(tray.icon, &tray);
    g_object_unref(tray.icon);
    if (tray.menu) {
        gtk_widget_destroy(tray.menu);
        g_object_unref(tray.menu);
    }
    g_object_unref(tray.accelerators);
    trays_.erase(it);
}

Result<void> GtkToolkit::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
    GtkStatusIcon* icon = trays_.find(id)->second->icon;
    gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
    // The icon's window carries the text too, for whatever reads the window system (tests, screen
    // readers) rather than hovering.
    gtk_status_icon_set_title(icon, tooltip.c_str());
    return {};
}

Result<void> GtkToolkit::set_tray_icon_impl(const std::string& id, const std::optional<Image>& icon) {
    GtkStatusIcon* status = trays_.find(id)->second->icon;
    if (!icon) {
        gtk_status_icon_set_from_pixbuf(status, nullptr);
        return {};
    }
    GdkPixbuf* picture = pixbuf_of(*icon);
    gtk_status_icon_set_from_pixbuf(status, picture);
    g_object_unref(picture);
    return {};
}

Result<void> GtkToolkit::set_tray_visible_impl(const std::string& id, bool visible) {
    gtk_status_icon_set_visible(trays_.find(id)->second->icon, visible ? TRUE : FALSE);
    return {};
}

G_GNUC_END_IGNORE_DEPRECATIONS

Result<void> GtkToolkit::set_tray_menu_impl(const std::string& id, const std::vector<MenuItem>& menu) {
    Tray& tray = *trays_.find(id)->second;
    GtkWidget* built = build_menu(menu, tray.accelerators);
    g_signal_connect(built, "button-release-event", G_CALLBACK(on_tray_menu_release), &tray);
    g_object_ref_sink(built);
    if (tray.menu) {
        gtk_widget_destroy(tray.menu);
        g_object_unref(tray.menu);
    }
    tray.menu = built;
    return {};
}

void GtkToolkit::set_tray_menu_on_left_click_impl(const std::string& id, bool on_left) {
    trays_.find(id)->second->menu_on_left_click = on_left;
}

void GtkToolkit::show_about_impl(const std::string& name, const std::string& version) {
    // Over the program's window while one is shown, else in the middle of the screen.
    GtkWindow* over = nullptr;
    for (const auto& [label, window] : windows_)
        if (!over && gtk_widget_get_visible(window->window))
            over = GTK_WINDOW(window->window);
    GtkWidget* dialog =
        gtk_message_dialog_new(over, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                               "Name: %s\nVersion: %s", name.c_str(), version.c_str());
    const std::string title = "About " + name;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // The window manager writes the title into the frame beside its buttons and cuts what does
    // not fit: the box is as wide as the title with that room, or as its text needs if wider.
    PangoLayout* layout = gtk_widget_create_pango_layout(dialog, title.c_str());
    int title_width = 0;
    pango_layout_get_pixel_size(layout, &title_width, nullptr);
    g_object_unref(layout);
    gtk_window_set_default_size(GTK_WINDOW(dialog), title_width + kTitleBarRoom, -1);
    gtk_window_set_position(GTK_WINDOW(dialog), over ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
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

Result<std::uint32_t> GtkToolkit::notify_impl(const std::string& title, const std::string& body) {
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
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return std::uint32_t(id);
}

Result<void> GtkToolkit::close_notification_impl(std::uint32_t id) {
    if (!bus_)
        return Err("no session bus for notifications");
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "CloseNotification", g_variant_new("(u)", guint32(id)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        return Err(take_error(error, "the notification was not closed"));
    g_variant_unref(reply);
    return {};
}

} // namespace tolvex::shell
