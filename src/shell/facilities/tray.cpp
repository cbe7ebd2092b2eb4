// The tray facility. A tray is named by its own id, which is also its resource id for the page;
// the application's tray "main" is one of them. A tray the page makes reports its clicks on the
// page's channel ("tray-event-" + channel) and never to the application's tray handler.
#include "platform/fs.h"
#include "shell/facilities/handlers.h"
#include "shell/facilities/state.h"

#include <array>

namespace tolvex::shell::facility {
namespace {

Result<std::string> named_tray(Call& call) {
    auto rid = call.text("rid");
    if (!rid.ok())
        return rid;
    if (!call.toolkit().has_tray(*rid))
        return Err("tray not found");
    return rid;
}

// The menu a call names as [rid, kind]; nothing for null.
Result<std::optional<ResourceId>> named_menu(Call& call, std::string_view key, const nlohmann::json* value) {
    if (!value || value->is_null())
        return std::optional<ResourceId>();
    if (!value->is_array() || value->size() != 2 || !(*value)[0].is_number_unsigned())
        return call.invalid(key, "expected a menu as [resource id, kind]");
    const ResourceId rid = (*value)[0].get<ResourceId>();
    const MenuNode* node = call.state.menu_node(rid);
    if (!node || (node->kind != MenuKind::Menu && node->kind != MenuKind::Submenu))
        return Err("no menu has the resource id " + std::to_string(rid));
    return std::optional(rid);
}

nlohmann::json click_json(const std::string& id, const TrayClick& click) {
    static constexpr std::array<const char*, 3> kButtons{"Left", "Right", "Middle"};
    return {{"type", "Click"},
            {"id", id},
            {"button", kButtons[std::size_t(click.button)]},
            {"buttonState", click.state == ButtonState::Pressed ? "Down" : "Up"}};
}

Err no_title() {
    return not_on_this_system("a tray title", "macOS");
}

Err no_picture_folder() {
    return Err("the tray writes no picture files on " + std::string(platform::system_name()) +
               ", so it has no folder for them");
}

} // namespace

Answer tray_new(Call& call) {
    const nlohmann::json* found = call.optional_value("options");
    const nlohmann::json options = found ? *found : nlohmann::json::object();
    if (!options.is_object())
        return refuse(call.mistyped("options", options, "a map of tray options").text);
    TOLVEX_READ(channel, call.channel("handler"));
    const auto option = [&](const char* key) -> const nlohmann::json* {
        auto it = options.find(key);
        return it == options.end() || it->is_null() ? nullptr : &*it;
    };
    if (option("title"))
        return refuse(no_title().text);
    if (const auto* as_template = option("iconAsTemplate"); as_template && *as_template == true)
        return refuse(not_on_this_system("a template icon", "macOS").text);
    if (option("tempDirPath"))
        return refuse(no_picture_folder().text);
    TraySpec spec;
    if (const auto* id = option("id")) {
        if (!id->is_string() || id->get<std::string>().empty())
            return refuse(call.invalid("options", "a tray id is a text that is not empty").text);
        spec.id = id->get<std::string>();
    } else {
        spec.id = "tray-" + std::to_string(call.state.next_number());
    }
    if (const auto* tooltip = option("tooltip")) {
        if (!tooltip->is_string())
            return refuse(call.mistyped("options", *tooltip, "the tooltip as a string").text);
        spec.tooltip = tooltip->get<std::string>();
    }
    for (const char* key : {"menuOnLeftClick", "showMenuOnLeftClick"})
        if (const auto* on_left = option(key)) {
            if (!on_left->is_boolean())
                return refuse(call.mistyped("options", *on_left, "a boolean").text);
            spec.menu_on_left_click = on_left->get<bool>();
        }
    TOLVEX_READ(icon, picture_of(call, "options", option("icon")));
    spec.icon = *icon;
    TOLVEX_READ(menu, named_menu(call, "options", option("menu")));
    Shell& shell = call.shell;
    spec.on_click = [&shell, id = spec.id, channel = *channel](const TrayClick& click) {
        if (channel)
            shell.emit("tray-event-" + *channel, click_json(id, click).dump());
    };
    if (auto created = call.toolkit().create_tray(spec); !created.ok())
        return refuse(created.error());
    if (*menu)
        call.state.show_on_tray(spec.id, *menu);
    return answer({spec.id, spec.id});
}

Answer tray_get_by_id(Call& call) {
    TOLVEX_READ(id, call.text("id"));
    return answer(call.toolkit().has_tray(*id) ? nlohmann::json(*id) : nlohmann::json());
}

Answer tray_remove_by_id(Call& call) {
    TOLVEX_READ(id, call.text("id"));
    call.state.forget_tray(*id);
    return done(call.toolkit().remove_tray(*id));
}

Answer tray_set_icon(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    TOLVEX_READ(icon, call.value("icon"));
    TOLVEX_READ(picture, picture_of(call, "icon", *icon));
    return done(call.toolkit().set_tray_icon(*rid, *picture));
}

Answer tray_set_menu(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    TOLVEX_READ(menu, named_menu(call, "menu", call.optional_value("menu")));
    call.state.show_on_tray(*rid, *menu);
    return answer(nullptr);
}

Answer tray_set_tooltip(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    TOLVEX_READ(tooltip, call.optional_text("tooltip"));
    return done(call.toolkit().set_tray_tooltip(*rid, tooltip->value_or("")));
}

Answer tray_set_visible(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    TOLVEX_READ(visible, call.boolean("visible"));
    return done(call.toolkit().set_tray_visible(*rid, *visible));
}

Answer tray_set_show_menu_on_left_click(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    TOLVEX_READ(on_left, call.boolean("onLeft"));
    return done(call.toolkit().set_tray_menu_on_left_click(*rid, *on_left));
}

// The status icon shows its picture and tooltip only: no text beside it.
Answer tray_set_title(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    return refuse(no_title().text);
}

Answer tray_set_icon_as_template(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    return refuse(not_on_this_system("a template icon", "macOS").text);
}

Answer tray_set_temp_dir_path(Call& call) {
    TOLVEX_READ(rid, named_tray(call));
    return refuse(no_picture_folder().text);
}

} // namespace tolvex::shell::facility
