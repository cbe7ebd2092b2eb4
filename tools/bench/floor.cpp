// tolvex-bench-floor: the floor of the memory and start-up benchmark (scripts/bench), a bare GTK
// window with one WebKitGTK web view on one small page and every setting at the library's
// default. It is started the way the benchmark starts the program, so the two compare fairly.
//
//   tolvex-bench-floor WIDTH HEIGHT [--automation]
//
// Prints "first page load finished" when the page has loaded; --automation lets a WebDriver
// session drive the window. The page's startPolling() makes the round trip the program's
// connection screen makes every 3 s: a message to the window, answered with a fresh script that
// hands the page a reply, so that what a poll costs the web view itself can be told apart from
// what the program adds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>floor</title>"
                              "<body><p>A bare web view.</p><script>"
                              "let calls = 0; window.replies = 0;"
                              "window.deliver = (reply) => { if (reply.ok) window.replies++; };"
                              "const call = () => window.webkit.messageHandlers.floor.postMessage("
                              "JSON.stringify({ id: ++calls, cmd: 'vpn_status' }));"
                              "window.startPolling = () => { call(); setInterval(call, 3000); };"
                              "</script></body></html>";

// Each call is answered the way the program answers: a script of its own with the reply in it.
void on_call(WebKitUserContentManager*, WebKitJavascriptResult* call, gpointer view) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(call));
    const char* id = std::strstr(text, "\"id\":");
    const std::string script = "window.deliver({\"id\":" + std::to_string(id ? std::atol(id + 5) : 0) +
                               ",\"ok\":true,\"value\":{\"running\":false,\"status\":\"stopped\"}})";
    g_free(text);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool loaded = false;
    if (event != WEBKIT_LOAD_FINISHED || loaded)
        return;
    loaded = true;
    std::puts("first page load finished");
    std::fflush(stdout);
}

// The session drives the one window there is.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), view);
}

int usage() {
    std::fputs("usage: tolvex-bench-floor WIDTH HEIGHT [--automation]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "--automation"))
        return usage();
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    if (width <= 0 || height <= 0)
        return usage();
    const bool automation = argc == 4;
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fputs("tolvex-bench-floor: cannot open the display\n", stderr);
        return 1;
    }

    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "floor");
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                "is-controlled-by-automation", automation, nullptr));
    g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_call), view);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(view, width, height);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
}
