#include "base/logging.h"
#include "shell/permissions.h"
#include "shell/shell.h"

#include <algorithm>
#include <limits>

namespace tolvex::shell {
namespace {

std::string command_name(const FacilityCall& call) {
    return call.cmd.substr(call.cmd.find('|') + 1);
}

std::string type_name(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        return "string " + value.dump();
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return (value.is_number_integer() ? "integer `" : "floating point `") + value.dump() + "`";
    }
}

// Reads the arguments of a facility call by key, with the same texts as the application's
// own commands; the first failure is kept and answered.
class Args {
public:
    explicit Args(FacilityCall& call) : call_(call) {}

    const nlohmann::json* get(const char* key, bool required) {
        auto it = call_.args.find(key);
        if (it == call_.args.end() || (!required && it->is_null())) {
            if (required)
                fail(key, "command " + command_name(call_) + " missing required key " + key);
            return nullptr;
        }
        return &*it;
    }
    std::optional<std::string> text(const char* key, bool required = true) {
        const nlohmann::json* v = get(key, required);
        if (!v)
            return std::nullopt;
        if (!v->is_string()) {
            fail(key, "invalid type: " + type_name(*v) + ", expected a string");
            return std::nullopt;
        }
        return v->get<std::string>();
    }
    bool failed() const { return failed_; }

    void fail(const char* key, const std::string& detail) {
        if (failed_)
            return;
        failed_ = true;
        call_.reply.fail("invalid args `" + std::string(key) + "` for command `" + command_name(call_) +
                         "`: " + detail);
    }

private:
    FacilityCall& call_;
    bool failed_ = false;
};

// The calling window unless the call names another.
std::optional<std::string> target_window(FacilityCall& call) {
    Args args(call);
    auto label = args.text("label", false);
    if (args.failed())
        return std::nullopt;
    return label.value_or(call.window);
}

void window_operation(Shell& shell, const char* key, Result<void> (Toolkit::*operation)(std::string_view)) {
    shell.add_facility(key, [operation](FacilityCall& call) {
        auto label = target_window(call);
        if (!label)
            return;
        auto done = (call.shell.toolkit().*operation)(*label);
        done.ok() ? call.reply.ok() : call.reply.fail(done.error());
    });
}

void add_window(Shell& shell) {
    window_operation(shell, "plugin:window|hide", &Toolkit::hide_window);
    window_operation(shell, "plugin:window|minimize", &Toolkit::minimize_window);
    window_operation(shell, "plugin:window|start_dragging", &Toolkit::start_dragging);
}

void add_app(Shell& shell) {
    shell.add_facility("plugin:app|version", [](FacilityCall& call) {
        call.reply.ok(call.shell.context().package.version.text());
    });
}

void add_tray(Shell& shell) {
    shell.add_facility("plugin:tray|get_by_id", [](FacilityCall& call) {
        Args args(call);
        auto id = args.text("id");
        if (args.failed())
            return;
        call.reply.ok(call.shell.toolkit().has_tray(*id) ? nlohmann::json(*id) : nlohmann::json());
    });
    shell.add_facility("plugin:tray|set_tooltip", [](FacilityCall& call) {
        Args args(call);
        auto rid = args.text("rid");
        auto tooltip = args.text("tooltip", false);
        if (args.failed())
            return;
        auto done = call.shell.toolkit().set_tray_tooltip(*rid, tooltip.value_or(""));
        done.ok() ? call.reply.ok() : call.reply.fail(done.error());
    });
    shell.add_facility("plugin:tray|set_icon", [](FacilityCall& call) {
        Args args(call);
        auto rid = args.text("rid");
        const nlohmann::json* icon = args.get("icon", true);
        if (args.failed())
            return;
        // A picture comes as the bytes of a PNG file; the shell reads no file a page names.
        if (!icon->is_array() || !std::all_of(icon->begin(), icon->end(), [](const nlohmann::json& b) {
                return b.is_number_unsigned() && b.get<unsigned>() < 256;
            }))
            return args.fail("icon", "expected the bytes of a PNG picture");
        std::string png;
        for (const auto& b : *icon)
            png.push_back(static_cast<char>(b.get<unsigned>()));
        auto done = call.shell.toolkit().set_tray_icon(*rid, png);
        done.ok() ? call.reply.ok() : call.reply.fail(done.error());
    });
}

void add_notification(Shell& shell) {
    shell.add_facility("plugin:notification|is_permission_granted", [](FacilityCall& call) {
        call.reply.ok(call.shell.toolkit().notifications_available());
    });
    shell.add_facility("plugin:notification|request_permission", [](FacilityCall& call) {
        call.reply.ok(call.shell.toolkit().notifications_available() ? "granted" : "denied");
    });
    shell.add_facility("plugin:notification|notify", [](FacilityCall& call) {
        Args args(call);
        const nlohmann::json* options = args.get("options", true);
        if (args.failed())
            return;
        if (!options->is_object() || !options->value("title", nlohmann::json()).is_string())
            return args.fail("options", "expected an object with a title");
        const std::string title = (*options)["title"].get<std::string>();
        const auto body = options->value("body", nlohmann::json());
        if (!body.is_null() && !body.is_string())
            return args.fail("options", "expected the body as a string");
        auto done = call.shell.toolkit().notify(title, body.is_string() ? body.get<std::string>() : "");
        done.ok() ? call.reply.ok() : call.reply.fail(done.error());
    });
}

bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void add_shell(Shell& shell) {
    shell.add_facility("plugin:shell|open", [](FacilityCall& call) {
        Args args(call);
        auto path = args.text("path");
        auto with = args.text("with", false);
        if (args.failed())
            return;
        // No program of the page's choosing is started: the system's handler opens the address.
        if (with)
            return call.reply.fail("program not allowed on the configured shell scope: " + *with);
        if (!open_target_allowed(*path) || has_control_characters(*path))
            return call.reply.fail(
                "the address may not be opened: only web, mail and telephone addresses are");
        AppHandle app = call.shell.app();
        Reply reply = call.reply;
        app.runtime().spawn([app, reply, target = *path] {
            app.launcher().open(target) ? reply.ok() : reply.fail("the system could not open " + target);
        });
    });
    for (const char* key : {"plugin:shell|execute", "plugin:shell|spawn"}) {
        shell.add_facility(key, [](FacilityCall& call) {
            Args args(call);
            auto program = args.text("program");
            if (args.failed())
                return;
            call.reply.fail("program not allowed on the configured shell scope: " + *program);
        });
    }
}

void add_process(Shell& shell) {
    shell.add_facility("plugin:process|exit", [](FacilityCall& call) {
        Args args(call);
        const nlohmann::json* code = args.get("code", false);
        if (code && !(code->is_number_integer() && *code >= std::numeric_limits<int>::min() &&
                      *code <= std::numeric_limits<int>::max()))
            return args.fail("code", "invalid type: " + type_name(*code) + ", expected i32");
        // The reply would never be read: the page goes with the process.
        call.reply.forget();
        call.shell.exit(code ? code->get<int>() : 0);
    });
    shell.add_facility("plugin:process|restart", [](FacilityCall& call) {
        call.reply.forget();
        call.shell.restart();
    });
}

} // namespace

void add_standard_facilities(Shell& shell) {
    add_window(shell);
    add_app(shell);
    add_tray(shell);
    add_notification(shell);
    add_shell(shell);
    add_process(shell);
}

} // namespace tolvex::shell
