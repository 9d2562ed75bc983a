// The commands of the main window with their menu texts and prompts, the
// menu layout, the shortcut table and the tool bar layout. Texts are UTF-8.
#pragma once

#include <vector>

struct CommandInfo {
    unsigned id;
    // Menu item text: "&" marks the mnemonic, "\t" comes before the shortcut text.
    const char* menuText;
    // Status line text, then "\n", then the tool tip; null for no prompt.
    const char* prompt;
};

struct MenuInfo {
    const char* title;
    // Command identifiers; 0 stands for a separator, ID_VIEW_SORT_MENU for
    // the sort menu (SortMenuLayout), opened from its item.
    std::vector<unsigned> items;
};

struct ShortcutInfo {
    // A key sequence in Qt's portable form ("Ctrl+O", "Space").
    const char* keys;
    unsigned id;
};

const std::vector<CommandInfo>& Commands();
const CommandInfo* FindCommand(unsigned id);
const std::vector<MenuInfo>& MenuLayout();
const std::vector<ShortcutInfo>& Shortcuts();
// Tool bar items in order; 0 stands for a separator. Buttons take the images
// of the tool bar bitmap in this order.
const std::vector<unsigned>& ToolBarLayout();
// The items of the message list's context menu; 0 stands for a separator.
const std::vector<unsigned>& ListMenuLayout();
// The items of the sort menu: one for each column of the list, in column
// order.
const std::vector<unsigned>& SortMenuLayout();

inline constexpr const char* kIdleText = "ﾚﾃﾞｨ";
