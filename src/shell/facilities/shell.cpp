// The shell facility (opening addresses; starting programs, which the configured scope admits
// none of) and the process facility (exit and restart).
#include "base/text.h"
#include "shell/facilities/handlers.h"
#include "shell/permissions.h"

#include <algorithm>
#include <limits>

namespace tolvex::shell::facility {
namespace {

bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string program_refused(std::string_view program) {
    return "program not allowed on the configured shell scope: " + text::shortened(program);
}

Answer refuse_program(Call& call) {
    TOLVEX_READ(program, call.text("program"));
    return refuse(program_refused(*program));
}

} // namespace

Answer shell_open(Call& call) {
    TOLVEX_READ(path, call.text("path"));
    TOLVEX_READ(with, call.optional_text("with"));
    // No program of the page's choosing is started: the system's handler opens the address.
    if (*with)
        return refuse(program_refused(**with));
    if (!open_target_allowed(*path) || has_control_characters(*path))
        return refuse("the address may not be opened: only web, mail and telephone addresses are");
    AppHandle app = call.shell.app();
    app.runtime().spawn([app, reply = call.reply, target = *path] {
        app.launcher().open(target) ? reply.ok()
                                    : reply.fail("the system could not open " + text::shortened(target));
    });
    return std::nullopt;
}

Answer shell_execute(Call& call) {
    return refuse_program(call);
}

Answer shell_spawn(Call& call) {
    return refuse_program(call);
}

Answer process_exit(Call& call) {
    const nlohmann::json* code = call.optional_value("code");
    if (code && !(code->is_number_integer() && *code >= std::numeric_limits<int>::min() &&
                  *code <= std::numeric_limits<int>::max()))
        return refuse(call.mistyped("code", *code, "i32").text);
    // The reply would never be read: the page goes with the process.
    call.reply.forget();
    call.shell.exit(code ? code->get<int>() : 0);
    return std::nullopt;
}

Answer process_restart(Call& call) {
    call.reply.forget();
    call.shell.restart();
    return std::nullopt;
}

} // namespace tolvex::shell::facility
