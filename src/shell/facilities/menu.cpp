// The menu facility: menus and their entries are resources the page builds up, shows on a tray,
// over a window or as a window's menu bar, and changes while they are shown. A chosen entry
// reports its id on the page's channel ("menu-event-" + channel); a predefined entry does its
// own job (editing, window, quit, about).
#include "base/text.h"
#include "shell/facilities/handlers.h"
#include "shell/facilities/state.h"

#include <algorithm>
#include <array>

namespace tolvex::shell::facility {
namespace {

// A predefined item a page may name, together with the text its entry shows by default; for
// Separator that default is empty.
struct Predefined {
    std::string_view item;
    std::string_view text; // the entry's text unless the page gives one
};
// read_predefined searches this table by item name. A name found neither here nor in
// kApplePredefined is refused as unknown.
constexpr std::array<Predefined, 13> kPredefined{{
    {"Separator", ""},
    {"Copy", "Copy"},
    {"Cut", "Cut"},
    {"Paste", "Paste"},
    {"SelectAll", "Select All"},
    {"Undo", "Undo"},
    {"Redo", "Redo"},
    {"Minimize", "Minimize"},
    {"Maximize", "Maximize"},
    {"Hide", "Hide"},
    {"CloseWindow", "Close Window"},
    {"Quit", "Quit"},
    {"About", "About"},
}};
// These names are recognised but refused through not_on_this_system, naming macOS, before the
// table above is searched.
constexpr std::array<std::string_view, 5> kApplePredefined{"Fullscreen", "HideOthers", "ShowAll", "Services",
                                                           "BringAllToFront"};

// Follows the same rule as Call::optional_value: a missing key and a null value both give nothing.
// Each caller passes an object here.
const nlohmann::json* field(const nlohmann::json& options, const char* key) {
    auto it = options.find(key);
    return it == options.end() || it->is_null() ? nullptr : &*it;
}

// A menu entry as the page names it, [resource id, kind]; the kind must be the entry's.
Result<ResourceId> entry_ref(Call& call, std::string_view key, const nlohmann::json& value) {
    // Both the shape and the stored kind must match. [5, "Check"] fails if entry 5 is a MenuItem,
    // and the kind text must equal kind_name's spelling exactly.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_unsigned() || !value[1].is_string())
        return call.invalid(key, "expected a menu entry as [resource id, kind]");
    const ResourceId rid = value[0].get<ResourceId>();
    const MenuNode* node = call.state.menu_node(rid);
    if (!node)
        return Err("no menu entry has the resource id " + std::to_string(rid));
    if (kind_name(node->kind) != value[1].get<std::string>())
        return Err("the menu entry " + std::to_string(rid) + " is a " + std::string(kind_name(node->kind)) +
                   ", not a " + text::shortened(value[1].get_ref<const std::string&>()));
    return rid;
}

// The resource the call names by `rid` and `kind`, when it is of one of the kinds the command
// works on.
Result<MenuNode*> named(Call& call, std::initializer_list<MenuKind> kinds) {
    auto rid = call.whole_number("rid");
    if (!rid.ok())
        return Err(rid.error());
    auto kind = call.text("kind");
    if (!kind.ok())
        return Err(kind.error());
    // The separate rid and kind arguments are packed into the [rid, kind] shape, so one lookup and
    // kind check serve both forms; the errors then name the key rid.
    auto ref = entry_ref(call, "rid", nlohmann::json::array({*rid, *kind}));
    if (!ref.ok())
        return Err(ref.error());
    MenuNode* node = call.state.menu_node(*ref);
    // This is a second filter. The kind already matches the stored node, but the command may still
    // not apply to it, as with menu_set_checked on a MenuItem.
    if (std::find(kinds.begin(), kinds.end(), node->kind) == kinds.end())
        return Err("`" + call.command + "` does not apply to a " + std::string(kind_name(node->kind)));
    return node;
}

// Declared ahead because create and entries call each other for nested submenus.
Result<ResourceId> create(Call& call, MenuKind kind, const nlohmann::json& options,
                          const std::optional<std::string>& channel, int depth);

// The entries of a menu's `items`: existing ones as [rid, kind], new ones as their options.
Result<std::vector<ResourceId>> entries(Call& call, std::string_view key, const nlohmann::json& list,
                                        const std::optional<std::string>& channel, int depth) {
    // A non-array is refused. A lone pair such as [3, "Submenu"] is re-read as [[3, "Submenu"]],
    // while a list of two entries never matches the test, since its first element is an array or
    // object.
    if (!list.is_array())
        return call.mistyped(key, list, "a sequence of menu entries");
    // One entry alone may stand for the list.
    if (list.size() == 2 && list[0].is_number_unsigned())
        return entries(call, key, nlohmann::json::array({list}), channel, depth);
    std::vector<ResourceId> out;
    for (const auto& item : list) {
        // A placeholder that one of the two branches below overwrites before it is checked.
        Result<ResourceId> rid = Err("");
        if (item.is_object()) {
            // A new entry's kind is inferred from which option is present, tested in this order.
            // An object with both item and checked becomes Predefined; one with both items and
            // icon becomes a Submenu. With none of the four options it is a plain MenuItem.
            const MenuKind kind = field(item, "item")      ? MenuKind::Predefined
                                  : field(item, "items")   ? MenuKind::Submenu
                                  : field(item, "checked") ? MenuKind::Check
                                  : field(item, "icon")    ? MenuKind::Icon
                                                           : MenuKind::MenuItem;
            // Each nesting level adds one to depth, which create caps, and every new entry takes
            // the parent's channel.
            rid = create(call, kind, item, channel, depth + 1);
        } else {
            rid = entry_ref(call, key, item);
        }
        if (!rid.ok())
            return Err(rid.error());
        out.push_back(*rid);
    }
    return out;
}

// Fills the predefined fields of a node being created. It runs after the generic text option was
// read, so text the page gives wins over the default.
Result<void> read_predefined(Call& call, const nlohmann::json& options, MenuNode& node) {
    const nlohmann::json* item = field(options, "item");
    if (!item)
        return call.invalid("options", "a predefined entry names its item");
    std::string name;
    if (item->is_string()) {
        name = item->get<std::string>();
    } else if (item->is_object() && item->size() == 1 && item->contains("About")) {
        name = "About";
        const nlohmann::json& about = (*item)["About"];
        if (about.is_object()) {
            node.about_name =
                about.value("name", nlohmann::json()).is_string() ? about["name"].get<std::string>() : "";
            node.about_version = about.value("version", nlohmann::json()).is_string()
                                     ? about["version"].get<std::string>()
                                     : "";
        }
    } else {
        return call.invalid("options", "a predefined item is named by a text or {\"About\": metadata}");
    }
    // macOS-only names are refused before the table lookup, so the error names the system instead
    // of reporting an unknown item.
    if (std::find(kApplePredefined.begin(), kApplePredefined.end(), name) != kApplePredefined.end())
        return not_on_this_system("the predefined menu item " + name, "macOS");
    const auto* known = std::find_if(kPredefined.begin(), kPredefined.end(),
                                     [&](const Predefined& p) { return p.item == name; });
    if (known == kPredefined.end())
        return call.invalid("options", "unknown predefined menu item `" + text::shortened(name) + "`");
    // The about fields are filled for every predefined item, not only About. With package name
    // "Demo" and no page text, About's entry reads "About Demo".
    const auto& package = call.shell.context().package;
    if (node.about_name.empty())
        node.about_name = package.name;
    if (node.about_version.empty())
        node.about_version = package.version.text();
    node.predefined = name;
    // Separator's default text is empty, so its entry keeps an empty text.
    if (node.text.empty())
        node.text = name == "About" ? "About " + node.about_name : std::string(known->text);
    return {};
}

Result<ResourceId> create(Call& call, MenuKind kind, const nlohmann::json& options,
                          const std::optional<std::string>& channel, int depth) {
    // The created menu starts at depth 0 and entries adds one per level, so depths 0 to 8 pass.
    // That allows nine levels in all: the top plus eight nested.
    if (depth > 8)
        return call.invalid("options", "menus nest at most eight deep");
    if (!options.is_object())
        return call.mistyped("options", options, "a map of menu options");
    MenuNode node;
    node.kind = kind;
    node.channel = channel;
    // Both lambdas set a field only when the key holds a non-null value, so absent options keep
    // MenuNode's defaults.
    const auto text_option = [&](const char* key, std::string& out) -> Result<void> {
        if (const auto* v = field(options, key)) {
            if (!v->is_string())
                return call.mistyped("options", *v, std::string("the ") + key + " as a string");
            out = v->get<std::string>();
        }
        return {};
    };
    const auto flag_option = [&](const char* key, bool& out) -> Result<void> {
        if (const auto* v = field(options, key)) {
            if (!v->is_boolean())
                return call.mistyped("options", *v, std::string("`") + key + "` as a boolean");
            out = v->get<bool>();
        }
        return {};
    };
    // All five reads run while the braced list is built, left to right, and only afterwards is the
    // first failure returned.
    for (auto read : {text_option("id", node.id), text_option("text", node.text),
                      text_option("accelerator", node.accelerator), flag_option("enabled", node.enabled),
                      flag_option("checked", node.checked)})
        if (!read.ok())
            return Err(read.error());
    // The accelerator is parsed only to check it; the node keeps the page's original text.
    if (!node.accelerator.empty())
        if (auto parsed = menu_accelerator(node.accelerator); !parsed.ok())
            return call.invalid("options", parsed.error());
    if (kind == MenuKind::Predefined)
        if (auto read = read_predefined(call, options, node); !read.ok())
            return Err(read.error());
    // nativeIcon is refused as macOS-only even when an icon is also given. A null or missing icon
    // leaves the entry without a picture.
    if (kind == MenuKind::Icon) {
        if (field(options, "nativeIcon"))
            return not_on_this_system("a native menu icon", "macOS");
        auto icon = picture_of(call, "options", field(options, "icon"));
        if (!icon.ok())
            return Err(icon.error());
        node.icon = *icon;
    }
    // Only Menu and Submenu read items; on any other kind an items option is ignored.
    if (kind == MenuKind::Menu || kind == MenuKind::Submenu) {
        if (const auto* items = field(options, "items")) {
            auto made = entries(call, "options", *items, channel, depth);
            if (!made.ok())
                return Err(made.error());
            node.items = *made;
        }
    }
    // A generated id needs the resource id, which exists only after add, so it is written into the
    // stored node afterwards. For example, resource 12 gets the id "menu-12".
    const bool generated_id = node.id.empty();
    const ResourceId rid = call.state.add(std::move(node));
    if (generated_id)
        call.state.menu_node(rid)->id = "menu-" + std::to_string(rid);
    return rid;
}

// Answers [rid, id, kind], the shape that menu_items, menu_get and menu_remove_at answer with.
nlohmann::json entry_json(Call& call, ResourceId rid) {
    const MenuNode& node = *call.state.menu_node(rid);
    return {rid, node.id, kind_name(node.kind)};
}

// Answers null when there is no rid or its node is gone, else [rid, id] without the kind.
nlohmann::json menu_json(Call& call, std::optional<ResourceId> rid) {
    if (!rid || !call.state.menu_node(*rid))
        return nullptr;
    return {*rid, call.state.menu_node(*rid)->id};
}

// Adds entries to a menu at a position: the end (append), the start (prepend) or `position`.
Answer add_entries(Call& call, std::optional<std::size_t> at) {
    // New entries are built with the target menu's channel at depth 0, so a chain added here may
    // nest as deep as one built through menu_new.
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    TOLVEX_READ(items, call.value("items"));
    TOLVEX_READ(made, entries(call, "items", **items, (*menu)->channel, 0));
    auto& list = (*menu)->items; // the node stays where it is: adding resources does not move it
    // With no position, entries go at the end. In a three-entry menu, 3 is also accepted as an
    // explicit position while 4 is refused.
    if (!at)
        at = list.size();
    if (*at > list.size())
        return refuse(
            call.invalid("position", "the menu has " + std::to_string(list.size()) + " entries").text);
    // The rid is read again to test each entry and to find the node. The call is refused when
    // state.contains finds the target menu within an entry, the case the refusal names.
    TOLVEX_READ(rid, call.whole_number("rid"));
    for (ResourceId item : *made)
        if (call.state.contains(item, *rid))
            return refuse("a menu cannot hold itself");
    call.state.menu_node(*rid)->items.insert(call.state.menu_node(*rid)->items.begin() + std::ptrdiff_t(*at),
                                             made->begin(), made->end());
    // refresh follows every change to structure or properties so that shown menus match the state;
    // handlers that only read skip it.
    call.state.refresh();
    return answer(nullptr);
}

// Changes one property of an entry and shows the change wherever the entry is shown.
template <class Change> Answer change(Call& call, std::initializer_list<MenuKind> kinds, Change apply) {
    // named checks the kind before apply runs, so the lambda may assume its node has one of kinds.
    TOLVEX_READ(node, named(call, kinds));
    if (auto applied = apply(**node); !applied.ok())
        return refuse(applied.error());
    call.state.refresh();
    return answer(nullptr);
}

// Kind sets for the text, enabling and shortcut commands. Predefined has text but can neither be
// enabled nor take a shortcut, and the top-level Menu has none of the three.
constexpr std::initializer_list<MenuKind> kWithText = {MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check,
                                                       MenuKind::Icon, MenuKind::Predefined};
constexpr std::initializer_list<MenuKind> kEnabling = {MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check,
                                                       MenuKind::Icon};
constexpr std::initializer_list<MenuKind> kWithShortcut = {MenuKind::MenuItem, MenuKind::Check,
                                                           MenuKind::Icon};

} // namespace

// An unknown kind is refused before the handler channel or the options are read.
Answer menu_new(Call& call) {
    TOLVEX_READ(kind_text, call.text("kind"));
    const auto kind = kind_of(*kind_text);
    if (!kind)
        return refuse(call.invalid("kind", "unknown menu kind `" + text::shortened(*kind_text) + "`").text);
    TOLVEX_READ(channel, call.channel("handler"));
    const nlohmann::json* options = call.optional_value("options");
    // Missing or null options mean an empty object, so a bare menu_new makes an empty node of that
    // kind.
    TOLVEX_READ(rid, create(call, *kind, options ? *options : nlohmann::json::object(), *channel, 0));
    return answer(menu_json(call, *rid));
}

// Builds the options a page could send itself: three submenus titled with the package name, Edit
// and Window, all with no channel.
Answer menu_create_default(Call& call) {
    const std::string name = call.shell.context().package.name;
    const auto predefined = [](const char* item) { return nlohmann::json{{"item", item}}; };
    const nlohmann::json options = {
        {"items",
         {{{"text", name},
           {"items", {predefined("About"), predefined("Separator"), predefined("Hide"), predefined("Quit")}}},
          {{"text", "Edit"},
           {"items",
            {predefined("Undo"), predefined("Redo"), predefined("Separator"), predefined("Cut"),
             predefined("Copy"), predefined("Paste"), predefined("SelectAll")}}},
          {{"text", "Window"}, {"items", {predefined("Minimize"), predefined("CloseWindow")}}}}}};
    TOLVEX_READ(rid, create(call, MenuKind::Menu, options, std::nullopt, 0));
    return answer(menu_json(call, *rid));
}

Answer menu_append(Call& call) {
    return add_entries(call, std::nullopt);
}

Answer menu_prepend(Call& call) {
    return add_entries(call, 0);
}

// The position is converted to size_t here; add_entries then checks it against the list length.
Answer menu_insert(Call& call) {
    TOLVEX_READ(position, call.whole_number("position"));
    return add_entries(call, std::size_t(*position));
}

// Only the first occurrence is removed from this menu's list, and the entry's resource stays in
// the state, so it can be added again.
Answer menu_remove(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    TOLVEX_READ(item, call.value("item"));
    TOLVEX_READ(rid, entry_ref(call, "item", **item));
    auto& list = (*menu)->items;
    auto it = std::find(list.begin(), list.end(), *rid);
    if (it == list.end())
        return refuse("the menu entry " + std::to_string(*rid) + " is not in this menu");
    list.erase(it);
    call.state.refresh();
    return answer(nullptr);
}

Answer menu_remove_at(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    TOLVEX_READ(position, call.whole_number("position"));
    auto& list = (*menu)->items;
    // A position past the end is not an error: the call answers null and leaves the menu
    // unchanged.
    if (*position >= list.size())
        return answer(nullptr);
    // The entry's JSON is built after the erase; that works because only the menu's list changed,
    // not the stored node.
    const ResourceId rid = list[std::size_t(*position)];
    list.erase(list.begin() + std::ptrdiff_t(*position));
    call.state.refresh();
    return answer(entry_json(call, rid));
}

Answer menu_items(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    nlohmann::json all = nlohmann::json::array();
    for (ResourceId rid : (*menu)->items)
        all.push_back(entry_json(call, rid));
    return answer(std::move(all));
}

// Only direct entries are searched, not the inside of submenus. The first entry with the id wins;
// if none matches, the answer is null.
Answer menu_get(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    TOLVEX_READ(id, call.text("id"));
    for (ResourceId rid : (*menu)->items)
        if (call.state.menu_node(rid)->id == *id)
            return answer(entry_json(call, rid));
    return answer(nullptr);
}

Answer menu_popup(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu, MenuKind::Submenu}));
    TOLVEX_READ(window, call.target_window("window"));
    std::optional<Position> at;
    if (const nlohmann::json* point = call.optional_value("at")) {
        // Both coordinates must be JSON numbers. get<int> then truncates a float, so 10.7 becomes
        // 10.
        if (!point->is_object() || !point->value("x", nlohmann::json()).is_number() ||
            !point->value("y", nlohmann::json()).is_number())
            return refuse(call.invalid("at", "expected a point {x, y} in the window").text);
        at = Position{(*point)["x"].get<int>(), (*point)["y"].get<int>()};
    }
    // state.render produces the menu from the resource for the chosen window each time it pops up,
    // and done turns the toolkit's result into null or its error.
    TOLVEX_READ(rid, call.whole_number("rid"));
    return done(call.toolkit().popup_menu(*window, call.state.render(*rid, *window), at));
}

// Only a top-level Menu qualifies. Whatever show_on_every_window returns is answered as [rid, id],
// or as null when it gives nothing.
Answer menu_set_as_app_menu(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu}));
    TOLVEX_READ(rid, call.whole_number("rid"));
    return answer(menu_json(call, call.state.show_on_every_window(*rid)));
}

Answer menu_set_as_window_menu(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Menu}));
    TOLVEX_READ(window, call.target_window("window"));
    TOLVEX_READ(rid, call.whole_number("rid"));
    return answer(menu_json(call, call.state.show_on_window(*window, *rid)));
}

// The submenu is checked first, so a bad rid or kind gets that error instead of the system
// refusal.
Answer menu_set_as_windows_menu_for_nsapp(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Submenu}));
    return refuse(not_on_this_system("the application's Window menu", "macOS").text);
}

Answer menu_set_as_help_menu_for_nsapp(Call& call) {
    TOLVEX_READ(menu, named(call, {MenuKind::Submenu}));
    return refuse(not_on_this_system("the application's Help menu", "macOS").text);
}

Answer menu_text(Call& call) {
    TOLVEX_READ(node, named(call, kWithText));
    return answer((*node)->text);
}

Answer menu_set_text(Call& call) {
    TOLVEX_READ(text, call.text("text"));
    return change(call, kWithText, [&](MenuNode& node) -> Result<void> {
        node.text = *text;
        return {};
    });
}

Answer menu_is_enabled(Call& call) {
    TOLVEX_READ(node, named(call, kEnabling));
    return answer((*node)->enabled);
}

Answer menu_set_enabled(Call& call) {
    TOLVEX_READ(enabled, call.boolean("enabled"));
    return change(call, kEnabling, [&](MenuNode& node) -> Result<void> {
        node.enabled = *enabled;
        return {};
    });
}

Answer menu_is_checked(Call& call) {
    TOLVEX_READ(node, named(call, {MenuKind::Check}));
    return answer((*node)->checked);
}

Answer menu_set_checked(Call& call) {
    TOLVEX_READ(checked, call.boolean("checked"));
    return change(call, {MenuKind::Check}, [&](MenuNode& node) -> Result<void> {
        node.checked = *checked;
        return {};
    });
}

Answer menu_set_accelerator(Call& call) {
    // A null or missing accelerator clears the shortcut through value_or(""). A given one is
    // validated by parsing before any node is touched.
    TOLVEX_READ(accelerator, call.optional_text("accelerator"));
    if (*accelerator)
        if (auto parsed = menu_accelerator(**accelerator); !parsed.ok())
            return refuse(call.invalid("accelerator", parsed.error()).text);
    return change(call, kWithShortcut, [&](MenuNode& node) -> Result<void> {
        node.accelerator = accelerator->value_or("");
        return {};
    });
}

// The picture is resolved before the entry is checked, so a null or missing icon clears the
// entry's picture.
Answer menu_set_icon(Call& call) {
    TOLVEX_READ(icon, picture_of(call, "icon", call.optional_value("icon")));
    return change(call, {MenuKind::Icon}, [&](MenuNode& node) -> Result<void> {
        node.icon = *icon;
        return {};
    });
}

} // namespace tolvex::shell::facility
