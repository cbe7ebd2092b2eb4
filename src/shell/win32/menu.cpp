#include "shell/win32/menu.h"

#include "platform/windows/utf16.h"
#include "shell/win32/icon.h"

namespace tolvex::shell {
namespace {

// An entry's text as a menu shows it: "&" stands for itself (a single one would mark a mnemonic),
// and the shortcut, when there is one, is shown after a tab.
std::wstring menu_text(const MenuItem& item) {
    std::wstring text;
    for (wchar_t c : platform::widen(item.text)) {
        text += c;
        if (c == L'&')
            text += L'&';
    }
    if (!item.accelerator.empty())
        text += L'\t' + platform::widen(item.accelerator);
    return text;
}

} // namespace

NativeMenu::NativeMenu(Kind kind, const std::vector<MenuItem>& items)
    : menu_(kind == Kind::Bar ? CreateMenu() : CreatePopupMenu()) {
    add_items(menu_, items);
}

NativeMenu::~NativeMenu() {
    DestroyMenu(menu_); // with its submenus
    for (HBITMAP bitmap : bitmaps_)
        DeleteObject(bitmap);
}

const MenuChoice* NativeMenu::choice(UINT command) const {
    auto it = choices_.find(command);
    return it == choices_.end() ? nullptr : &it->second;
}

void NativeMenu::add_items(HMENU menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        if (item.kind == MenuItemKind::Separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring text = menu_text(item);
        UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
        UINT_PTR id = 0;
        if (item.kind == MenuItemKind::Submenu) {
            HMENU submenu = CreatePopupMenu();
            add_items(submenu, item.children);
            flags |= MF_POPUP;
            id = reinterpret_cast<UINT_PTR>(submenu);
        } else {
            if (item.kind == MenuItemKind::Check && item.checked)
                flags |= MF_CHECKED;
            id = next_command_++;
            choices_[UINT(id)] = {item.id, item.action};
        }
        AppendMenuW(menu, flags, id, text.c_str());
        if (item.icon && item.kind == MenuItemKind::Normal) {
            HBITMAP bitmap = create_menu_bitmap(*item.icon, GetSystemMetrics(SM_CXSMICON));
            if (!bitmap)
                continue;
            bitmaps_.push_back(bitmap);
            MENUITEMINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_BITMAP;
            info.hbmpItem = bitmap;
            SetMenuItemInfoW(menu, UINT(GetMenuItemCount(menu) - 1), TRUE, &info);
        }
    }
}

} // namespace tolvex::shell
