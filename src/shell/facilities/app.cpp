// The application facility: what the program is, and the application events a page may hear.
#include "base/text.h"
#include "shell/facilities/handlers.h"

namespace tolvex::shell::facility {
namespace {

// The one application event of the facility is the back button of Android devices.
Answer application_event(Call& call) {
    TOLVEX_READ(event, call.text("event"));
    if (*event == "back-button")
        return refuse(not_on_this_system("the back-button event", "Android").text);
    return refuse("the application has no event `" + text::shortened(*event) + "`");
}

} // namespace

Answer app_version(Call& call) {
    return answer(call.shell.context().package.version.text());
}

Answer app_name(Call& call) {
    return answer(call.shell.context().package.name);
}

Answer app_identifier(Call& call) {
    return answer(call.shell.context().config.identifier);
}

// The shell is built with the program, so the two versions are one.
Answer app_shell_version(Call& call) {
    return answer(call.shell.context().package.version.text());
}

// The program runs as it was built, from no installer package.
Answer app_bundle_type(Call&) {
    return answer(nullptr);
}

Answer app_register_listener(Call& call) {
    return application_event(call);
}

Answer app_remove_listener(Call& call) {
    return application_event(call);
}

} // namespace tolvex::shell::facility
