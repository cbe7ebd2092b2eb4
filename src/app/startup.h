#pragma once
// The program's start-up sequence `run`: one copy per user session (a later start shows the
// running copy's window main and ends with 0), the application log, the application context built on
// a thread with an 8 MiB stack, the application with its managed state and hooks, the
// first-launch autostart, the VPN-restore record, and then the shell's event loop, which ends
// the process itself. Runs on the process's main thread, which becomes the UI thread.

#include "app/bootstrap_log.h"
#include "engine/sleep_resume.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "shell/event_loop.h"
#include "shell/setup.h"

#include <cstdio>
#include <functional>

namespace tolvex {

// Runs the event loop over the built application and ends the process with the exit code.
using EventLoop = std::function<void(AppHandle app, const shell::AppContext& context,
                                     shell::CommandHandler handler, shell::EventLoopHooks hooks)>;

// The native handle of window main for the wake-from-sleep hook, from the toolkit that runs it;
// null when there is none.
using MainWindowHandle = std::function<platform::NativeWindow(shell::Shell& shell)>;

struct StartOptions {
    platform::Paths paths;                           // the folders, resolved once (resolve_program_paths)
    const shell::EmbeddedFiles* web_files = nullptr; // the interface served to window main
    std::FILE* console = stdout;                     // the application log's console output
    WallClock clock;                                 // the wall clock the backend reads; empty: the system's
    // The toolkit's loop: the program's window (shell::run_event_loop) or the headless driver's.
    EventLoop event_loop;
    MainWindowHandle main_window; // only the event loop's toolkit knows it
    // The wake-from-sleep hook's events; empty: the operating system's.
    engine::PowerWatch power_events;
};

// The program's folders under its configured identifier. The entry resolves them once, points the
// bootstrap log at their logs' folder before its first line and hands them to run().
platform::Paths resolve_program_paths();

// Does not return: the event loop ends the process.
[[noreturn]] void run(const StartOptions& options);

// The setup hook's steps for this program.
shell::SetupSteps setup_steps(const AppHandle& app, MainWindowHandle main_window,
                              engine::PowerWatch power_events = {});

} // namespace tolvex
