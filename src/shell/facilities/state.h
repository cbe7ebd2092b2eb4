#pragma once
// What the facilities keep between calls: the resources a page made (pictures, menus and their
// items), numbered by resource id as the page's facility wrappers pass them back; which menu
// each tray and window shows; the page's trays and their event channels. Owned by the facility
// handlers, used on the UI thread only.

#include "base/result.h"
#include "shell/image.h"
#include "shell/toolkit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvex::shell {
class Shell;
}

namespace tolvex::shell::facility {

using ResourceId = std::uint64_t;

// The kinds of menu resources, named as the page names them.
enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };
std::string_view kind_name(MenuKind kind);
std::optional<MenuKind> kind_of(std::string_view name);

struct MenuNode {
    MenuKind kind = MenuKind::MenuItem;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    std::optional<Image> icon;
    std::string predefined; // the item of a predefined entry: "Separator", "Copy", "About", ...
    std::string about_name; // the About item's metadata
    std::string about_version;
    std::vector<ResourceId> items; // of a menu or submenu
    std::optional<std::string> channel;
};

class State : public std::enable_shared_from_this<State> {
public:
    explicit State(Shell& shell) : shell_(shell) {}

    ResourceId add(Image image);
    ResourceId add(MenuNode node);
    const Image* image(ResourceId rid) const;
    MenuNode* menu_node(ResourceId rid);
    // Forgets the resource; false when there is none. A menu that a tray or window shows stays
    // shown as it was.
    bool close(ResourceId rid);

    // Whether `inner` is `outer` or lies somewhere inside it.
    bool contains(ResourceId outer, ResourceId inner);

    // The toolkit's form of a menu, with actions that report to the page or run the predefined
    // item; `window` is the window the menu belongs to (none for a tray menu).
    std::vector<MenuItem> render(ResourceId menu, const std::string& window);

    // Which menu a tray or window shows, and the menu of every window without one of its own.
    void show_on_tray(const std::string& tray, std::optional<ResourceId> menu);
    std::optional<ResourceId> show_on_window(const std::string& window, std::optional<ResourceId> menu);
    std::optional<ResourceId> show_on_every_window(std::optional<ResourceId> menu);
    // Shows every change of a menu wherever it is shown.
    void refresh();
    void forget_tray(const std::string& tray);

    // A fresh number for listener ids and the names of new trays.
    std::uint64_t next_number() { return ++numbers_; }

private:
    void activate(ResourceId rid, const std::string& window);
    void run_predefined(const MenuNode& node, const std::string& window);
    MenuItem render_item(ResourceId rid, const std::string& window, int depth);

    Shell& shell_;
    ResourceId next_ = 0;
    std::map<ResourceId, std::variant<Image, MenuNode>> resources_;
    std::map<std::string, ResourceId> tray_menus_;
    std::map<std::string, ResourceId> window_menus_;
    std::optional<ResourceId> app_menu_;
    std::uint64_t numbers_ = 0;
};

} // namespace tolvex::shell::facility
