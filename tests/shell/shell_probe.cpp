// The real window with the shell's check page, for the tests under a display:
//   tolvex_shell_probe [--interface | --tray | --about] REPORT.json SCREENSHOT.png
// The page calls through the bridge and sends what came back as "probe_report"; the probe adds
// what the window system shows (window size, tray), the links handed to the system browser and
// a picture of the window, then quits. With --interface it shows the program's own embedded
// interface instead and takes its picture once the interface has drawn itself. With --tray the
// page queries and minimises the window, and the probe then clicks the tray icon with the pointer
// (xdotool) and reports, after each click, whether the menu opened and how the window is. With
// --about it opens the About box over the shown window and again with the window hidden, and
// reports where each lay and how wide it was beside its title. Every mode reports whether window
// main was first mapped after its page had loaded, and the web view's and the window's background
// colours then. Each look waits for the state it reports (the window system's, or the page's next
// paint), up to a deadline that only a fault reaches; the report then shows what was there instead.
#include "app/tray.h"
#include "fixtures/probe_web_files.h"
#include "fixtures/recording_launcher.h"
#include "platform/paths.h"
#include "shell/event_loop.h"
#include "shell/generated.h"
#include "shell/gtk/gtk_toolkit.h"
#include "shell/setup.h"
#include "shell/tray_steps.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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
    bool interface = false;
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

// Runs `then` on the loop once `ready` holds (checked every 20 ms), or after 20 s without it.
void when(std::function<bool()> ready, std::function<void()> then) {
    struct Wait {
        std::function<bool()> ready;
        std::function<void()> then;
        gint64 deadline;
    };
    auto* wait = new Wait{std::move(ready), std::move(then), g_get_monotonic_time() + 20 * G_USEC_PER_SEC};
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* wait = static_cast<Wait*>(data);
            const bool ready = wait->ready();
            if (!ready && g_get_monotonic_time() < wait->deadline)
                return G_SOURCE_CONTINUE;
            if (!ready)
                std::cerr << "tolvex_shell_probe: a wait ran out; the report shows what was there\n";
            const std::function<void()> then = std::move(wait->then);
            delete wait;
            then();
            return G_SOURCE_REMOVE;
        },
        wait);
}

// Runs `then` once the page has done what the script's promise waits for.
void after_script(Probe& probe, const char* body, std::function<void()> then) {
    auto* next = new std::function<void()>(std::move(then));
    webkit_web_view_call_async_javascript_function(
        probe.toolkit->native_view("main"), body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* next = static_cast<std::function<void()>*>(data);
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        result, nullptr))
                g_object_unref(value);
            (*next)();
            delete next;
        },
        next);
}

// Two frames of the page: everything changed before has been painted.
constexpr const char* kNextPaint =
    "await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));";

// The interface draws itself after its script has run: the picture waits for the first element
// it puts into #root, its fonts and pictures, and the paint after them.
constexpr const char* kInterfaceDrawn = R"(
    await new Promise((drawn) => {
        const look = () => (document.getElementById('root')?.childElementCount ? drawn() : requestAnimationFrame(look));
        look();
    });
    await document.fonts.ready;
    await Promise.all([...document.images].map((image) =>
        image.complete ? null : new Promise((done) => { image.onload = image.onerror = done; })));
    await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
)";

bool viewable(GtkWidget* widget) {
    GdkWindow* native = gtk_widget_get_window(widget);
    return native && gtk_widget_get_mapped(widget) && gdk_window_is_viewable(native);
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

void finish(Probe* probe);

void on_probe_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (event != WEBKIT_LOAD_FINISHED || probe->page_loaded)
        return;
    probe->page_loaded = true;
    if (probe->interface)
        after_script(*probe, kInterfaceDrawn, [probe] { finish(probe); });
}

std::string colour_text(const GdkRGBA& colour) {
    gchar* text = gdk_rgba_to_string(&colour);
    std::string copy = text;
    g_free(text);
    return copy;
}

// The first time window main appears: whether its page had loaded, the colour its web view shows
// where the page has not painted yet, and the one the window draws where the view has not.
void on_main_mapped(GtkWidget* window, gpointer data) {
    auto* probe = static_cast<Probe*>(data);
    if (probe->report.contains("mapped"))
        return;
    GdkRGBA view_colour{};
    webkit_web_view_get_background_color(probe->toolkit->native_view("main"), &view_colour);
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA* window_colour = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_BACKGROUND_COLOR,
                          &window_colour, nullptr);
    probe->report["mapped"] = {{"after_load", probe->page_loaded},
                               {"background", colour_text(view_colour)},
                               {"window_background", window_colour ? colour_text(*window_colour) : ""}};
    if (window_colour)
        gdk_rgba_free(window_colour);
}

void about_look(Probe* probe);

// The box once the window manager has framed and shown it.
void about_open(Probe& probe) {
    probe.toolkit->show_about("Tolvex", "0.1.40");
    when(
        [] {
            GtkWindow* box = about_box();
            if (!box || !viewable(GTK_WIDGET(box)))
                return false;
            GdkRectangle frame{};
            GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(box));
            gdk_window_get_frame_extents(native, &frame);
            return frame.width > gdk_window_get_width(native);
        },
        [&probe] { about_look(&probe); });
}

// Window main away from the middle of the screen, where a box centred on the screen would lie.
void about_start(Probe& probe) {
    GtkWindow* main = probe.toolkit->native_window("main");
    gtk_window_move(main, 60, 40);
    when(
        [main] {
            int x = 0, y = 0;
            gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(main)), &x, &y);
            return x == 60 && y == 40;
        },
        [&probe] { about_open(probe); });
}

void about_look(Probe* probe) {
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
        when([main] { return !viewable(main); }, [probe] { about_open(*probe); });
    } else {
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(0);
    }
}

nlohmann::json window_look(Probe& probe) {
    GtkWindow* window = probe.toolkit->native_window("main");
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return {{"menu_open", probe.toolkit->tray_menu_open("main")},
            {"visible", gtk_widget_get_visible(GTK_WIDGET(window)) == TRUE},
            {"minimized", native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0}};
}

void tray_step(Probe* probe);

void tray_look(Probe* probe) {
    probe->report["tray"][kTraySteps[probe->step].name] = window_look(*probe);
    ++probe->step;
    if (probe->step == kTraySteps.size()) {
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(0);
    } else {
        tray_step(probe);
    }
}

void tray_step(Probe* probe) {
    const auto area = probe->toolkit->tray_area("main");
    if (!area) {
        probe->report["tray"]["error"] = "the tray icon has no place on the screen";
        std::ofstream(probe->report_path) << probe->report.dump(2);
        probe->shell->exit(1);
        return;
    }
    const TrayStep& step = kTraySteps[probe->step];
    const std::string command = "xdotool mousemove " +
                                std::to_string(area->position.x + area->size.width / 2) + " " +
                                std::to_string(area->position.y + area->size.height / 2) + " " + step.action;
    probe->report["tray"]["commands"].push_back(command);
    if (std::system(command.c_str()) != 0)
        probe->report["tray"]["failed"].push_back(command);
    when(
        [probe, &step] {
            return window_look(*probe) == nlohmann::json{{"menu_open", step.menu_open},
                                                         {"visible", step.visible},
                                                         {"minimized", step.minimized}};
        },
        [probe] { tray_look(probe); });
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
    // gtk_window_close raises from an idle callback: look once the window is off the screen.
    gtk_window_close(probe->toolkit->native_window("main"));
    when(
        [probe] {
            GtkWindow* window = probe->toolkit->native_window("main");
            return !window || !viewable(GTK_WIDGET(window));
        },
        [probe] {
            GtkWindow* window = probe->toolkit->native_window("main");
            probe->report["native"]["after_close"] = {
                {"exists", window != nullptr},
                {"visible", window && gtk_widget_get_visible(GTK_WIDGET(window))}};
            std::ofstream(probe->report_path) << probe->report.dump(2);
            probe->shell->exit(0);
        });
}

void finish(Probe* probe) {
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
    probe.interface = interface;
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
                about_start(probe);
            } else if (tray) {
                // The status icon's window carries the tooltip as its name.
                const auto tooltip_shown = [] {
                    return std::system("xdotool search --name '^Tolvex — Подключён · 2$' > /dev/null") == 0;
                };
                when(tooltip_shown, [&probe, tooltip_shown] {
                    probe.report["tooltip_on_screen"] = tooltip_shown();
                    tray_step(&probe);
                });
            } else {
                after_script(probe, kNextPaint, [&probe] { finish(&probe); }); // the page's results painted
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
    // A page that never reports would leave the probe running; the test's own timeout ends it.
    const int code = run_shell(*shell, **toolkit, hooks);
    std::fflush(nullptr);
    std::_Exit(code);
}
