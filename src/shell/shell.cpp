#include "shell/shell.h"

#include "base/logging.h"
#include "base/text.h"
#include "shell/bridge.h"

#include <future>
#include <utility>

namespace tolvex::shell {
namespace {

constexpr std::string_view kShellTarget = "tolvex_shell";

// The answer to a call of a name nobody serves; a name of any length is named by its head.
std::string not_found(std::string_view name) {
    return "Command " + text::shortened(name) + " not found";
}

// The ShellPort the backend sees. It holds the shell weakly, so the application handle inside
// the shell does not keep the shell alive in a cycle.
class ShellPortAdapter final : public ShellPort {
public:
    explicit ShellPortAdapter(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}
    void emit(const std::string& event, const std::string& payload_json) override {
        if (auto shell = shell_.lock())
            shell->emit(event, payload_json);
    }
    void update_tray(bool connected) override {
        if (auto shell = shell_.lock())
            shell->update_tray(connected);
    }

private:
    std::weak_ptr<Shell> shell_;
};

} // namespace

// Where replies go: the toolkit while the shell lives, nowhere after.
struct Shell::Outbox {
    std::mutex mutex;
    Toolkit* toolkit = nullptr;

    void deliver(const std::string& window, std::string message) {
        std::lock_guard lock(mutex);
        if (!toolkit)
            return;
        Toolkit* target = toolkit;
        target->post([target, window, message = std::move(message)] {
            if (target->has_window(window))
                (void)target->deliver(window, message);
        });
    }
};

struct Reply::State {
    std::shared_ptr<Shell::Outbox> outbox;
    std::string window;
    std::uint64_t id = 0;
    std::atomic<bool> sent{false};

    void send(const Result<std::string>& value_json) {
        if (sent.exchange(true))
            return;
        if (id != 0)
            outbox->deliver(window, reply_message(id, value_json));
        else if (!value_json.ok())
            logging::warn(kShellTarget, "call without reply failed: " + value_json.error());
    }
    ~State() {
        if (!sent.load())
            send(Err("the command ended without a reply"));
    }
};

void Reply::forget() const {
    if (state_)
        state_->sent = true;
}

void Reply::send_json(Result<std::string> value_json) const {
    if (state_)
        state_->send(value_json);
}

void Reply::send(const Result<nlohmann::json>& outcome) const {
    if (!outcome.ok())
        return send_json(Err(outcome.error()));
    send_json(outcome->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::shared_ptr<Shell> Shell::create(AppHandle app, const AppContext& context, Toolkit& toolkit,
                                     CommandHandler handler) {
    std::shared_ptr<Shell> shell(new Shell(app, context, toolkit, std::move(handler)));
    app.set_shell(std::make_shared<ShellPortAdapter>(shell));
    toolkit.set_events(shell.get());
    return shell;
}

Shell::Shell(AppHandle app, const AppContext& context, Toolkit& toolkit, CommandHandler handler)
    : app_(std::move(app)), context_(context), toolkit_(toolkit), handler_(std::move(handler)),
      outbox_(std::make_shared<Outbox>()) {
    outbox_->toolkit = &toolkit_;
}

Shell::~Shell() {
    std::lock_guard lock(outbox_->mutex);
    outbox_->toolkit = nullptr;
    toolkit_.set_events(nullptr);
}

Reply Shell::make_reply(const std::string& window, std::uint64_t id) {
    Reply reply;
    reply.state_ = std::make_shared<Reply::State>();
    reply.state_->outbox = outbox_;
    reply.state_->window = window;
    reply.state_->id = id;
    return reply;
}

void Shell::emit(const std::string& event, const std::string& payload_json) {
    auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (payload.is_discarded()) {
        logging::warn(kShellTarget, "event " + event + " dropped: its payload is not JSON");
        return;
    }
    const std::string message = event_message(event, payload);
    std::weak_ptr<Shell> weak = weak_from_this();
    run_on_ui([weak, message] {
        if (auto shell = weak.lock())
            for (const auto& label : shell->toolkit_.window_labels())
                (void)shell->toolkit_.deliver(label, message);
    });
}

void Shell::update_tray(bool connected) {
    run_on_ui_and_wait([this, connected] {
        if (tray_.update)
            tray_.update(*this, connected);
    });
}

void Shell::run_on_ui(std::function<void()> task) {
    if (toolkit_.on_ui_thread())
        task();
    else
        toolkit_.post(std::move(task));
}

void Shell::run_on_ui_and_wait(const std::function<void()>& task) {
    if (toolkit_.on_ui_thread()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!toolkit_.post([done, &task] {
            task();
            done->set_value();
        }))
        return;
    done.reset(); // only the queued task holds the promise now; dropping it unrun releases us
    try {
        finished.get();
    } catch (const std::future_error&) {
    }
}

Result<WindowSpec> Shell::window_builder(const WindowConfig& config) const {
    if (config.label.empty())
        return Err("a window needs a label");
    if (!(config.width > 0 && config.height > 0))
        return Err("a window needs a positive size");
    WindowSpec spec;
    spec.config = config;
    spec.start_url = own_page_url(config.url, toolkit_.page_origin());
    spec.bridge_script = bridge_script(native_post_);
    return spec;
}

Result<void> Shell::build_window(WindowSpec spec, const std::filesystem::path& data_directory) {
    spec.data_directory = data_directory;
    return toolkit_.create_window(spec);
}

void Shell::exit(int code) {
    toolkit_.quit(code);
}

void Shell::restart() {
    restart_requested_ = true;
    toolkit_.quit(0);
}

void Shell::run_exit_handler() {
    if (auto handler = std::exchange(exit_handler_, nullptr))
        handler();
}

void Shell::on_session_end() {
    // Once the toolkit has answered, the process may end without another message: the exit
    // handling (the restore record, the engine's stop) cannot wait for the loop to wind down.
    exit(0);
    run_exit_handler();
}

void Shell::add_facility(const std::string& key, FacilityHandler handler) {
    facilities_[key] = std::move(handler);
}

void Shell::on_ipc_message(const MessageSource& source, const std::string& text) {
    // Only the top frame of the program's own pages may talk to the native side at all.
    if (!source.top_frame || page_context(source.page_url, toolkit_.page_origin()) != PageContext::Local) {
        logging::warn(kShellTarget, "IPC message refused from " + source.page_url);
        return;
    }
    auto call = read_call(text);
    if (auto* refused = std::get_if<RefusedCall>(&call)) {
        logging::warn(kShellTarget, refused->error);
        // Answered whenever its id could be read, so the page's promise settles.
        if (refused->id)
            make_reply(source.window, *refused->id).fail(refused->error);
        return;
    }
    route(source.window, PageContext::Local, std::get<ParsedCall>(std::move(call)));
}

void Shell::route(const std::string& window, PageContext page, ParsedCall call) {
    Reply reply = make_reply(window, call.id);
    if (call.cmd.starts_with("plugin:")) {
        auto allowed = check_permission(context_.permissions, call.cmd, {window, window, page});
        if (!allowed.ok())
            return reply.fail(allowed.error());
        auto facility = facilities_.find(call.cmd);
        if (facility == facilities_.end())
            return reply.fail(not_found(call.cmd));
        FacilityCall facility_call{*this, window, call.cmd, std::move(call.args), reply};
        facility->second(facility_call);
        return;
    }
    const std::string name = call.cmd;
    IpcCall ipc{name, std::move(call.args), app_,
                [reply](Result<std::string> value_json) { reply.send_json(std::move(value_json)); }};
    if (!handler_ || !handler_(std::move(ipc)))
        reply.fail(not_found(name));
}

void Shell::on_close_requested(const std::string& window) {
    // A close request only hides the window; the program lives on in the tray.
    auto hidden = toolkit_.hide_window(window);
    if (!hidden.ok())
        logging::warn(kShellTarget, "hiding window " + window + " on close failed: " + hidden.error());
}

void Shell::on_tray_click(const TrayClick& click) {
    if (tray_.click)
        tray_.click(*this, click);
}

void Shell::on_tray_menu(const std::string& item_id) {
    if (tray_.menu)
        tray_.menu(*this, item_id);
}

Result<Asset> Shell::on_asset_request(std::string_view path) {
    if (!context_.assets)
        return Err("asset not found: " + text::shortened(path));
    return resolve_asset(*context_.assets, path);
}

void Shell::on_outside_navigation(const std::string& url, bool user_initiated) {
    // The window never leaves its own pages; a link the user followed goes to the system's
    // handler when it is a web, mail or telephone address.
    if (!user_initiated || !open_target_allowed(url)) {
        logging::warn(kShellTarget, "navigation away from the program's pages blocked");
        return;
    }
    AppHandle app = app_;
    app_.runtime().spawn([app, url] {
        if (!app.launcher().open(url))
            logging::warn(kShellTarget, "the system could not open a link");
    });
}

} // namespace tolvex::shell
