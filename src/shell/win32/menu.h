#pragma once
// The shell's menus as native menus. A menu keeps, for each command id it gave out, the entry's
// id and action, so that a choice is answered from the menu it was made in even when a newer
// menu has replaced it meanwhile. UI thread only.

#include "shell/toolkit.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <windows.h>

namespace tolvex::shell {

// What choosing an entry does: its action, or reporting its id (see MenuItem).
struct MenuChoice {
    std::string id;
    std::function<void()> action;
};

class NativeMenu {
public:
    enum class Kind { Popup, Bar };

    NativeMenu(Kind kind, const std::vector<MenuItem>& items);
    ~NativeMenu();
    NativeMenu(const NativeMenu&) = delete;
    NativeMenu& operator=(const NativeMenu&) = delete;

    HMENU handle() const { return menu_; }
    bool empty() const { return GetMenuItemCount(menu_) <= 0; }
    // The entry behind a command id of this menu, or null.
    const MenuChoice* choice(UINT command) const;

private:
    void add_items(HMENU menu, const std::vector<MenuItem>& items);

    HMENU menu_ = nullptr;
    UINT next_command_ = 1;
    std::map<UINT, MenuChoice> choices_;
    std::vector<HBITMAP> bitmaps_; // the entries' pictures, which a menu does not own
};

} // namespace tolvex::shell
