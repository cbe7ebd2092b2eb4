// tolvex-headless: the program's start-up and backend over a toolkit that draws nothing, driven
// through JSON lines on standard input and output (protocol.h).
#include "app/fatal.h"
#include "app/startup.h"
#include "driver_toolkit.h"
#include "engine/waits.h"
#include "platform/exit.h"
#include "platform/fs.h"
#include "protocol.h"
#include "shell/embedded_files.h"
#include "shell/update/updater.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace tolvex;

// One protocol line on standard output; lines of different threads never interleave.
void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The one toolkit, made on the main thread, which runs the loop.
headless::DriverToolkit& driver_toolkit() {
    static headless::DriverToolkit toolkit(print_line);
    return toolkit;
}

// Feeds standard input to the shell until its end, which is the final exit event.
void read_input(headless::DriverToolkit& toolkit, shell::Shell& shell) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        if (auto power = headless::power_line(line)) {
            if (!power->ok())
                toolkit.post([text = power->error()] { print_line(text); });
            else if (!toolkit.inject_power_event(power->value()))
                return;
            continue;
        }
        auto call = headless::bridge_call(line);
        if (!call.ok()) {
            toolkit.post([text = call.error()] { print_line(text); });
            continue;
        }
        if (!toolkit.inject(std::move(call).value()))
            return;
    }
    toolkit.post([&shell] { shell.exit(0); });
}

[[noreturn]] void drive(AppHandle app, const shell::AppContext& context, shell::CommandHandler handler,
                        shell::EventLoopHooks hooks) {
    headless::DriverToolkit& toolkit = driver_toolkit();
    // The updater as the program has it, over the driver's own file as it is at start.
    const auto exe = platform::current_exe();
    hooks.add_facilities = [program = exe ? *exe : std::filesystem::path()](shell::Shell& s) {
        shell::add_program_updater(s, program);
    };
    auto shell = shell::Shell::create(app, context, toolkit, std::move(handler));
    auto setup = std::move(hooks.setup);
    hooks.setup = [setup, app](shell::Shell& s) -> Result<void> {
        if (setup)
            if (auto ready = setup(s); !ready.ok())
                return ready;
        print_line(headless::ready_line(app.paths()));
        std::thread(read_input, std::ref(driver_toolkit()), std::ref(s)).detach();
        return {};
    };
    const int code = shell::run_shell(*shell, toolkit, hooks);
    print_line(R"({"exit":)" + std::to_string(code) + "}");
    // The input reader and detached workers may still run; nothing may be torn down under them.
    platform::end_process(code);
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = headless::parse_arguments(argc, argv);
    if (!arguments.ok()) {
        std::fprintf(stderr, "tolvex-headless: %s\n", arguments.error().c_str());
        return 2;
    }
    WallClock fixed_clock;
    if (const auto fixed = arguments->clock)
        fixed_clock = [at = *fixed] { return at; };
    if (arguments->quick_waits)
        engine::set_sleeper([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 10); });
    const auto paths = resolve_program_paths();
    configure_bootstrap_log(paths.logs, fixed_clock);
    write_bootstrap_log("main(): start");
    install_fatal_error_hook();

    StartOptions options;
    options.paths = paths;
    options.web_files = &shell::program_web_files();
    options.console = stderr;
    options.clock = fixed_clock;
    options.event_loop = drive;
    options.main_window = [](shell::Shell& shell) {
        return static_cast<headless::DriverToolkit&>(shell.toolkit()).window_handle("main");
    };
    // The driver's input stands in for the system's sleep notifications.
    options.power_events = [](platform::NativeWindow window, platform::PowerEventHandler handler) {
        return driver_toolkit().watch_power_events(window, std::move(handler));
    };
    run(options);
}
