#include "shell/facilities/state.h"

#include "shell/shell.h"

#include <array>

namespace tolvex::shell::facility {
namespace {

constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKinds{{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

constexpr std::array<std::pair<std::string_view, EditingCommand>, 6> kEditing{{
    {"Cut", EditingCommand::Cut},
    {"Copy", EditingCommand::Copy},
    {"Paste", EditingCommand::Paste},
    {"SelectAll", EditingCommand::SelectAll},
    {"Undo", EditingCommand::Undo},
    {"Redo", EditingCommand::Redo},
}};

// Deeper menus than this are not drawn; the page cannot build a loop, so only a wilful tower
// reaches it.
constexpr int kMaxMenuDepth = 16;

} // namespace

std::string_view kind_name(MenuKind kind) {
    for (const auto& [k, name] : kKinds)
        if (k == kind)
            return name;
    return "MenuItem";
}

std::optional<MenuKind> kind_of(std::string_view name) {
    for (const auto& [kind, n] : kKinds)
        if (n == name)
            return kind;
    return std::nullopt;
}

ResourceId State::add(Image image) {
    resources_.emplace(++next_, std::move(image));
    return next_;
}

ResourceId State::add(MenuNode node) {
    resources_.emplace(++next_, std::move(node));
    return next_;
}

const Image* State::image(ResourceId rid) const {
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::get_if<Image>(&it->second);
}

MenuNode* State::menu_node(ResourceId rid) {
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::get_if<MenuNode>(&it->second);
}

bool State::close(ResourceId rid) {
    if (!resources_.erase(rid))
        return false;
    // The shown copies stay; what named the resource forgets it.
    std::erase_if(tray_menus_, [&](const auto& entry) { return entry.second == rid; });
    std::erase_if(window_menus_, [&](const auto& entry) { return entry.second == rid; });
    if (app_menu_ == rid)
        app_menu_.reset();
    for (auto& [id, resource] : resources_)
        if (auto* node = std::get_if<MenuNode>(&resource))
            std::erase(node->items, rid);
    return true;
}

bool State::contains(ResourceId outer, ResourceId inner) {
    if (outer == inner)
        return true;
    const MenuNode* node = menu_node(outer);
    if (!node)
        return false;
    for (ResourceId item : node->items)
        if (contains(item, inner))
            return true;
    return false;
}

MenuItem State::render_item(ResourceId rid, const std::string& window, int depth) {
    const MenuNode& node = *menu_node(rid);
    MenuItem item;
    item.id = node.id;
    item.text = node.text;
    item.enabled = node.enabled;
    item.accelerator = node.accelerator;
    item.icon = node.icon;
    switch (node.kind) {
    case MenuKind::Menu:
    case MenuKind::Submenu:
        item.kind = MenuItemKind::Submenu;
        for (ResourceId child : node.items)
            if (menu_node(child) && depth < kMaxMenuDepth)
                item.children.push_back(render_item(child, window, depth + 1));
        return item;
    case MenuKind::Check:
        item.kind = MenuItemKind::Check;
        item.checked = node.checked;
        break;
    case MenuKind::Predefined:
        if (node.predefined == "Separator") {
            item.kind = MenuItemKind::Separator;
            return item;
        }
        break;
    default:
        break;
    }
    std::weak_ptr<State> weak = weak_from_this();
    item.action = [weak, rid, window] {
        if (auto state = weak.lock())
            state->activate(rid, window);
    };
    return item;
}

std::vector<MenuItem> State::render(ResourceId menu, const std::string& window) {
    if (!menu_node(menu))
        return {};
    return render_item(menu, window, 0).children;
}

void State::activate(ResourceId rid, const std::string& window) {
    MenuNode* node = menu_node(rid);
    if (!node)
        return;
    if (node->kind == MenuKind::Predefined)
        return run_predefined(*node, window);
    if (node->kind == MenuKind::Check) {
        node->checked = !node->checked;
        refresh();
    }
    if (node->channel)
        shell_.emit("menu-event-" + *node->channel, nlohmann::json(node->id).dump());
}

void State::run_predefined(const MenuNode& node, const std::string& window) {
    Toolkit& toolkit = shell_.toolkit();
    if (node.predefined == "Quit")
        return shell_.exit(0);
    if (node.predefined == "About")
        return toolkit.show_about(node.about_name, node.about_version);
    // The rest act on the menu's window; a tray menu's act on the focused one.
    std::string target = window;
    if (target.empty())
        for (const auto& label : toolkit.window_labels())
            if (auto state = toolkit.window_state(label); state.ok() && state->focused)
                target = label;
    if (!toolkit.has_window(target))
        return;
    for (const auto& [name, command] : kEditing)
        if (name == node.predefined)
            return (void)toolkit.run_editing_command(target, command);
    if (node.predefined == "Minimize")
        (void)toolkit.minimize_window(target);
    else if (node.predefined == "Hide")
        (void)toolkit.hide_window(target);
    else if (node.predefined == "CloseWindow")
        shell_.on_close_requested(target);
    else if (node.predefined == "Maximize")
        if (const WindowSpec* spec = toolkit.window_spec(target);
            spec && spec->config.resizable && spec->config.maximizable)
            if (auto state = toolkit.window_state(target); state.ok())
                (void)toolkit.set_maximized(target, !state->maximized);
}

void State::show_on_tray(const std::string& tray, std::optional<ResourceId> menu) {
    if (menu)
        tray_menus_[tray] = *menu;
    else
        tray_menus_.erase(tray);
    (void)shell_.toolkit().set_tray_menu(tray, menu ? render(*menu, "") : std::vector<MenuItem>());
}

std::optional<ResourceId> State::show_on_window(const std::string& window, std::optional<ResourceId> menu) {
    std::optional<ResourceId> previous;
    if (auto it = window_menus_.find(window); it != window_menus_.end())
        previous = it->second;
    if (menu)
        window_menus_[window] = *menu;
    else
        window_menus_.erase(window);
    refresh();
    return previous;
}

std::optional<ResourceId> State::show_on_every_window(std::optional<ResourceId> menu) {
    const auto previous = app_menu_;
    app_menu_ = menu;
    refresh();
    return previous;
}

void State::refresh() {
    Toolkit& toolkit = shell_.toolkit();
    for (const auto& [tray, menu] : tray_menus_)
        (void)toolkit.set_tray_menu(tray, render(menu, ""));
    for (const auto& label : toolkit.window_labels()) {
        auto own = window_menus_.find(label);
        const std::optional<ResourceId> menu = own != window_menus_.end() ? own->second : app_menu_;
        (void)toolkit.set_window_menu(label, menu ? render(*menu, label) : std::vector<MenuItem>());
    }
}

void State::forget_tray(const std::string& tray) {
    tray_menus_.erase(tray);
}

} // namespace tolvex::shell::facility
