// The real window with the shell's check page, for the tests under a display:
//   tolvex_shell_probe [--interface | --tray | --about] REPORT.json SCREENSHOT.png
// The page calls through the bridge and sends what came back as "probe_report"; the probe adds
// what the window system shows (window size, tray), the links handed to the system browser and
// a picture of the window, then quits. With --interface it shows the program's own embedded
// interface instead and takes its picture a few seconds after the start. With --tray the page
// queries and minimises the window, and the probe then clicks the tray icon with the pointer
// (xdotool) and reports, after each click, whether the menu opened and how the window is. With
// --about it opens the About box over the shown window and again with the window hidden, and
// reports where each lay and how wide it was beside its title. Every mode reports whether window
// main was first mapped after its page had loaded, and the web view's background colour then.
#include "app/tray.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/recording_launcher.h"
#include "platform/paths.h"
#include "shell/event_loop.h"
#include "shell/generated.h"
#include "shell/gtk/gtk_toolkit.h"
#include "shell/setup.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

using namespace tolvex;
using namespace tolvex::shell;

namespace {

using testing::RecordingLauncher;

struct Probe {
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::string report_path;
    std::string screenshot_path;
    Shell* shell = nullptr;
    GtkToolkit* toolkit = nullptr;
    nlohmann::json report;
    int polls = 0;
    bool drawn = false;
    bool page_loaded = false;
    std::size_t step = 0; // of the tray clicks
};

// A window on the screen, as the window manager placed it: its frame's width, and where its
// content lies.
nlohmann::json placement_of(GtkWidget* window) {
    GdkRectangle frame{};
    int x = 0, y = 0;
    GdkWindow* native = gtk_widget_get_window(window);
    if (native) {
        gdk_window_get_frame_extents(native, &frame);
        gdk_window_get_origin(native, &x, &y);
    }
    return {{"frame_width", frame.width},
            {"x", x},
            {"y", y},
            {"width", native ? gdk_window_get_width(native) : 0},
            {"height", native ? gdk_window_get_height(native) : 0}};
}

GtkWindow* about_box() {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WINDOW(item->data);
    g_list_free(toplevels);
    return found;
}

void on_probe_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<Probe*>(data)->page_loaded = true;
}

// The first time window main appears: whether its page had loaded, and the colour its web view
// shows where the page has not painted yet.
void on_main_mapped(GtkWidget*, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (probe->report.contains("mapped"))
        return;
    GdkRGBA colour{};
    webkit_web_view_get_background_color(probe->toolkit->native_view("main"), &colour);
    gchar* text = gdk_rgba_to_string(&colour);
    probe->report["mapped"] = {{"after_load", probe->page_loaded}, {"background", text}};
    g_free(text);
}

gboolean about_look(gpointer data);

gboolean about_open(gpointer data) {
    static_cast<Probe*>(data)->toolkit->show_about("Tolvex", "0.1.40");
    g_timeout_add(1000, about_look, data);
    return G_SOURCE_REMOVE;
}

// Window main away from the middle of the screen, where a box centred on the screen would lie.
gboolean about_start(gpointer data) {
    gtk_window_move(static_cast<Probe*>(data)->toolkit->native_window("main"), 60, 40);
    g_timeout_add(500, about_open, data);
    return G_SOURCE_REMOVE;
}

gboolean about_look(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    GtkWindow* box = about_box();
    GtkWidget* main = GTK_WIDGET(probe->toolkit->native_window("main"));
    const bool over_main = gtk_widget_get_visible(main);
    nlohmann::json look = {{"found", box != nullptr}};
    if (box) {
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(box), gtk_window_get_title(box));
        int title_width = 0;
        pango_layout_get_pixel_size(layout, &title_width, nullptr);
        g_object_unref(layout);
        look["title"] = gtk_window_get_title(box);
        look["title_width"] = title_width;
        look["box"] = placement_of(GTK_WIDGET(box));
        look["main"] = placement_of(main);
        gtk_widget_destroy(GTK_WIDGET(box));
    }
    probe->report["about"][over_main ? "over_main" : "main_hidden"] = look;
    if (over_main) {
        gtk_widget_hide(main);
        g_timeout_add(300, about_open, probe);
    } else {
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(0);
    }
    return G_SOURCE_REMOVE;
}

// Each tray step: what the pointer or keyboard does (xdotool's words), then a look a moment later.
struct TrayStep {
    const char* name;
    const char* action; // "click 1", "key Escape", ...
};
constexpr std::array<TrayStep, 8> kTraySteps{{
    {"left_on_minimized", "click 1"},
    {"escape", "key Escape"},
    {"left_on_shown", "click 1"},
    {"escape_again", "key Escape"},
    {"right_on_hidden", "click 3"},
    {"escape_once_more", "key Escape"},
    {"left_on_hidden", "click 1"},
    {"escape_last", "key Escape"},
}};

nlohmann::json window_look(Probe& probe) {
    GtkWindow* window = probe.toolkit->native_window("main");
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return {{"menu_open", probe.toolkit->tray_menu_open("main")},
            {"visible", gtk_widget_get_visible(GTK_WIDGET(window)) == TRUE},
            {"minimized", native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0}};
}

gboolean tray_step(gpointer data);

gboolean tray_look(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    probe->report["tray"][kTraySteps[probe->step].name] = window_look(*probe);
    ++probe->step;
    if (probe->step == kTraySteps.size()) {
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(0);
    } else {
        tray_step(probe);
    }
    return G_SOURCE_REMOVE;
}

gboolean tray_step(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    const auto area = probe->toolkit->tray_area("main");
    if (!area) {
        probe->report["tray"]["error"] = "the tray icon has no place on the screen";
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(1);
        return G_SOURCE_REMOVE;
    }
    const std::string command =
        "xdotool mousemove " + std::to_string(area->position.x + area->size.width / 2) + " " +
        std::to_string(area->position.y + area->size.height / 2) + " " + kTraySteps[probe->step].action;
    probe->report["tray"]["commands"].push_back(command);
    if (std::system(command.c_str()) != 0)
        probe->report["tray"]["failed"].push_back(command);
    g_timeout_add(800, tray_look, probe);
    return G_SOURCE_REMOVE;
}

void snapshot_taken(GObject* view, GAsyncResult* result, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    probe->report["native"]["screenshot"] =
        surface &&
        cairo_surface_write_to_png(surface, probe->screenshot_path.c_str()) == CAIRO_STATUS_SUCCESS;
    if (surface)
        cairo_surface_destroy(surface);
    // A close request (the window manager's close, Alt+F4) arrives as a delete event, which
    // gtk_window_close raises from an idle callback: look a moment later.
    gtk_window_close(probe->toolkit->native_window("main"));
    g_timeout_add(
        300,
        [](gpointer data) -> gboolean {
            auto* probe = static_cast<Probe*>(data);
            GtkWindow* window = probe->toolkit->native_window("main");
            probe->report["native"]["after_close"] = {
                {"exists", window != nullptr},
                {"visible", window && gtk_widget_get_visible(GTK_WIDGET(window))}};
            std::ofstream(probe->report_path) << probe->report.dump(2);
            probe->shell->exit(0);
            return G_SOURCE_REMOVE;
        },
        probe);
}

gboolean finish(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    GtkWindow* window = probe->toolkit->native_window("main");
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    probe->report["native"] = {{"width", width},
                               {"height", height},
                               {"decorated", gtk_window_get_decorated(window) == TRUE},
                               {"resizable", gtk_window_get_resizable(window) == TRUE},
                               {"visible", gtk_widget_get_visible(GTK_WIDGET(window)) == TRUE},
                               {"title", gtk_window_get_title(window)},
                               {"tray_embedded", probe->toolkit->tray_embedded("main")},
                               {"opened", probe->launcher->urls()}};
    webkit_web_view_get_snapshot(probe->toolkit->native_view("main"), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_taken, probe);
    return G_SOURCE_REMOVE;
}

// The interface draws itself after its script has run; the picture waits for the first element
// it puts into #root (checked twice a second, for at most 20 s), then for one more second.
gboolean wait_for_interface(gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (++probe->polls > 40) {
        finish(probe);
        return G_SOURCE_REMOVE;
    }
    webkit_web_view_evaluate_javascript(
        probe->toolkit->native_view("main"), "document.getElementById('root')?.childElementCount ?? 0", -1,
        nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* probe = static_cast<Probe*>(data);
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            const bool drawn = value && jsc_value_is_number(value) && jsc_value_to_int32(value) > 0;
            if (value)
                g_object_unref(value);
            if (drawn && !probe->drawn) {
                probe->drawn = true;
                g_timeout_add(1000, finish, probe);
            }
        },
        probe);
    return probe->drawn ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    const bool interface = mode == "--interface";
    const bool tray = mode == "--tray";
    const bool about = mode == "--about";
    if (argc != 3 && !interface && !tray && !about) {
        std::cerr
            << "usage: tolvex_shell_probe [--interface | --tray | --about] REPORT.json SCREENSHOT.png\n";
        return 2;
    }
    Probe probe;
    probe.report_path = argv[argc - 2];
    probe.screenshot_path = argv[argc - 1];
    const platform::Paths paths = platform::resolve_paths(generated::app_identifier());
    AppHandle app(Deployment{}, paths);
    app.set_launcher(probe.launcher);
    const AppContext context = generated_context(interface ? program_web_files() : probe_web_files());
    auto toolkit = GtkToolkit::create(context.default_icon);
    if (!toolkit.ok()) {
        std::cerr << "tolvex_shell_probe: " << toolkit.error() << "\n";
        return 1;
    }
    probe.toolkit = toolkit->get();
    auto shell = Shell::create(app, context, **toolkit, [&probe, tray, about](IpcCall call) {
        if (call.name == "vpn_status") {
            call.reply(std::string(R"({"running":false,"connecting":false})"));
            return true;
        }
        if (call.name == "probe_mode") {
            call.reply(std::string(tray ? "\"window\"" : "\"page\""));
            return true;
        }
        if (call.name == "probe_report") {
            probe.report["page"] = call.args.value_or(nlohmann::json());
            call.reply(std::string("null"));
            if (about) {
                g_timeout_add(300, about_start, &probe);
            } else if (tray) {
                // The status icon's window carries the tooltip as its name.
                probe.report["tooltip_on_screen"] =
                    std::system("xdotool search --name '^Tolvex — Подключён · 2$' > /dev/null") == 0;
                g_timeout_add(300, tray_step, &probe);
            } else {
                g_timeout_add(700, finish, &probe); // let the page paint its results first
            }
            return true;
        }
        return false;
    });
    probe.shell = shell.get();
    shell->set_native_post((*toolkit)->native_post());

    EventLoopHooks hooks;
    hooks.setup = [&](Shell& s) {
        SetupSteps steps;
        steps.bootstrap_log = [&](const std::string& line) { probe.report["bootstrap"].push_back(line); };
        steps.data_directory = [&](std::string_view id) {
            return platform::user_local_appdata(paths.local_app_data, id);
        };
        steps.build_tray = [](Shell& target) { return build_tray(target); };
        steps.install_resume_handler = [](Shell&) { return Result<void>(); };
        steps.migrate_autostart = [] {};
        auto ready = run_setup(s, steps);
        if (ready.ok()) {
            g_signal_connect(probe.toolkit->native_view("main"), "load-changed", G_CALLBACK(on_probe_load),
                             &probe);
            g_signal_connect(probe.toolkit->native_window("main"), "map", G_CALLBACK(on_main_mapped), &probe);
        }
        return ready;
    };
    hooks.tray = tray_handlers();
    hooks.on_fatal = [](const std::string& error, std::source_location) {
        std::cerr << "tolvex_shell_probe: " << error << "\n";
    };
    if (interface)
        g_timeout_add(500, wait_for_interface, &probe);
    // A page that never reports would leave the probe running; the test's own timeout ends it.
    const int code = run_shell(*shell, **toolkit, hooks);
    std::fflush(nullptr);
    std::_Exit(code);
}
