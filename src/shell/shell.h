#pragma once
// The desktop shell: window main and its web view, the IPC bridge with the permission check of
// the facility commands, event emission, the tray, and the exit and restart requests. It drives
// one Toolkit (GTK in the program, headless in tests) and hands the application's own commands
// to the backend's CommandHandler.
//
// Threads: emit() and update_tray() may be called from any thread (update_tray waits for the UI
// thread); everything else runs on the UI thread.

#include "core/app_handle.h"
#include "core/ipc.h"
#include "shell/context.h"
#include "shell/toolkit.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tolvex::shell {

class Shell;

// Dispatches one application command; false when the name is not one of its commands (the shell
// then answers "Command {name} not found"). Runs on the UI thread.
using CommandHandler = std::function<bool(IpcCall)>;

// A call's one answer. Copies share it; the first send wins, and a call whose every copy is
// dropped unanswered is answered with an error, so the page never waits forever.
class Reply {
public:
    // The value as JSON text, which reaches the page as it stands, or the error text.
    void send_json(Result<std::string> value_json) const;
    void send(const Result<nlohmann::json>& outcome) const;
    void ok(const nlohmann::json& value = nullptr) const { send(value); }
    void fail(std::string error) const { send_json(Err(std::move(error))); }
    // Marks the call answered without a message: for calls that end the page (process exit).
    void forget() const;

private:
    friend class Shell;
    struct State;
    std::shared_ptr<State> state_;
};

struct FacilityCall {
    Shell& shell;
    std::string window; // the calling window's label
    std::string cmd;    // the whole key, "plugin:window|hide"
    nlohmann::json args;
    Reply reply;
};

using FacilityHandler = std::function<void(FacilityCall&)>;

// The application's tray: what a change of the connection state writes, and what its clicks and
// menu items do. They run on the UI thread; an empty one does nothing.
struct TrayHandlers {
    std::function<void(Shell&, bool connected)> update;
    std::function<void(Shell&, const TrayClick&)> click;
    std::function<void(Shell&, const std::string& item_id)> menu;
};

class Shell final : public ToolkitEvents, public std::enable_shared_from_this<Shell> {
public:
    // Creates the shell and installs it as the application's ShellPort.
    static std::shared_ptr<Shell> create(AppHandle app, const AppContext& context, Toolkit& toolkit,
                                         CommandHandler handler);
    ~Shell() override;

    // --- any thread ---
    void emit(const std::string& event, const std::string& payload_json);
    void update_tray(bool connected);
    // Runs the task on the UI thread: inline when already there, else posted (and waited for).
    // A task posted after the loop has ended does not run; a waiter then returns at once.
    void run_on_ui(std::function<void()> task);
    void run_on_ui_and_wait(const std::function<void()>& task);

    // --- UI thread ---
    // A window is made in two steps. First what the toolkit makes it from, read off the
    // configuration entry: the entry with its start page and the bridge script, or the entry's fault
    // (no label, no positive size); then the window itself, its web view's profile in
    // `data_directory`.
    Result<WindowSpec> window_builder(const WindowConfig& config) const;
    Result<void> build_window(WindowSpec spec, const std::filesystem::path& data_directory);
    // Ends the event loop with the code; restart() ends it and starts the program again afterwards.
    void exit(int code);
    void restart();
    bool restart_requested() const { return restart_requested_; }

    // Before the loop runs.
    void set_tray_handlers(TrayHandlers handlers) { tray_ = std::move(handlers); }
    // The final exit event's handler. It runs once: when the loop has ended (run_exit_handler),
    // or earlier, at the end of the session.
    void set_exit_handler(std::function<void()> handler) { exit_handler_ = std::move(handler); }
    void run_exit_handler();

    // Registers the handler of one facility key (the permission check runs before it).
    void add_facility(const std::string& key, FacilityHandler handler);

    Toolkit& toolkit() { return toolkit_; }
    const AppContext& context() const { return context_; }
    AppHandle& app() { return app_; }

    // ToolkitEvents
    void on_ipc_message(const MessageSource& source, const std::string& text) override;
    void on_close_requested(const std::string& window) override;
    void on_tray_click(const TrayClick& click) override;
    void on_tray_menu(const std::string& item_id) override;
    Result<Asset> on_asset_request(std::string_view path) override;
    void on_outside_navigation(const std::string& url, bool user_initiated) override;
    // Ends the loop with code 0 and runs the final exit event right away.
    void on_session_end() override;

    // The toolkit's native post expression is fixed per toolkit; the bridge script wraps it.
    void set_native_post(std::string expression) { native_post_ = std::move(expression); }

    struct Outbox; // where replies go; outlives the shell in pending replies

private:
    Shell(AppHandle app, const AppContext& context, Toolkit& toolkit, CommandHandler handler);
    Reply make_reply(const std::string& window, std::uint64_t id);
    void route(const std::string& window, PageContext page, struct ParsedCall call);

    AppHandle app_;
    const AppContext& context_;
    Toolkit& toolkit_;
    CommandHandler handler_;
    std::shared_ptr<Outbox> outbox_;
    std::map<std::string, FacilityHandler, std::less<>> facilities_;
    TrayHandlers tray_;
    std::function<void()> exit_handler_;
    std::string native_post_ = "(text) => {}";
    bool restart_requested_ = false;
};

// The facilities the web interface uses (window, app, tray, notification, shell, process).
void add_standard_facilities(Shell& shell);

} // namespace tolvex::shell
