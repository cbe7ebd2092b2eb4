// The real window with the shell's check page, for the tests under a display:
//   tolvex_shell_probe REPORT.json SCREENSHOT.png
// The page calls through the bridge and sends what came back as "probe_report"; the probe adds
// what the window system shows (window size, tray), the links handed to the system browser and
// a picture of the window, then quits. With --interface it shows the program's own embedded
// interface instead and takes its picture a few seconds after the start.
#include "app/tray.h"
#include "fixtures/probe_web_files.h"
#include "platform/paths.h"
#include "shell/event_loop.h"
#include "shell/generated.h"
#include "shell/gtk/gtk_toolkit.h"
#include "shell/setup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <vector>

using namespace tolvex;
using namespace tolvex::shell;

namespace {

// Keeps the addresses the shell hands to the system's browser instead of opening them.
class RecordingLauncher final : public platform::Launcher {
public:
    bool open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
        return true;
    }
    std::vector<std::string> urls() {
        std::lock_guard lock(mutex_);
        return urls_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> urls_;
};

struct Probe {
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::string report_path;
    std::string screenshot_path;
    Shell* shell = nullptr;
    GtkToolkit* toolkit = nullptr;
    nlohmann::json report;
    int polls = 0;
    bool drawn = false;
};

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
    const bool interface = argc == 4 && std::string(argv[1]) == "--interface";
    if (argc != 3 && !interface) {
        std::cerr << "usage: tolvex_shell_probe [--interface] REPORT.json SCREENSHOT.png\n";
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
    auto shell = Shell::create(app, context, **toolkit, [&probe](IpcCall call) {
        if (call.name == "vpn_status") {
            call.reply(std::string(R"({"running":false,"connecting":false})"));
            return true;
        }
        if (call.name == "probe_report") {
            probe.report["page"] = call.args.value_or(nlohmann::json());
            call.reply(std::string("null"));
            g_timeout_add(700, finish, &probe); // let the page paint its results first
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
        return run_setup(s, steps);
    };
    hooks.tray = tray_handlers();
    hooks.on_fatal = [](const std::string& error) { std::cerr << "tolvex_shell_probe: " << error << "\n"; };
    if (interface)
        g_timeout_add(500, wait_for_interface, &probe);
    // A page that never reports would leave the probe running; the test's own timeout ends it.
    const int code = run_shell(*shell, **toolkit, hooks);
    std::fflush(nullptr);
    std::_Exit(code);
}
