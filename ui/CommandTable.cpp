/*
 * Holds the fixed tables from which the main window's menus, tool bar, shortcuts and prompts can
 * be built. Commands is the central one: the layouts and the shortcut table carry only command
 * identifiers, and FindCommand turns an identifier into its texts. A command offered in several
 * places thus has its wording in one place. The tables are constant and share no changing state,
 * so the functions can be called in any order.
 */
#include "ui/CommandTable.h"

#include "fw/Commands.h"

// Either text can be null, so a reader has to check before using it: ID_HELP_USAGE has no prompt,
// and ID_NEXT_PANE has no menu text because it is reached by its key alone.
const std::vector<CommandInfo>& Commands() {
    // Built on the first call and kept until the program ends, so references to the table and
    // pointers to its entries stay valid.
    static const std::vector<CommandInfo> commands = {
        {ID_FILE_CONNECT, "接続(&C)....\tCtrl+O", "メールサーバーに接続します\nサーバー接続"},
        {ID_FILE_DISCONNECT, "切断(&D)", "メールサーバーから切断します\nサーバー切断"},
        {ID_FILE_REFRESH, "最新の状態に更新(&R)\tF5",
         "メールの一覧をサーバーから取得し直します\n最新の状態に更新"},
        {ID_FILE_SAVE_MAIL, "メールを保存...(&S)\tCtrl+S",
         "表示中のメールをサーバーから受信してファイルに保存します\nメールを保存"},
        {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
        {ID_EDIT_TOGGLE_MARK, "削除ﾏｰｸの設定/解除(&M)\tｽﾍﾟｰｽ",
         "選択ﾒｰﾙの削除ﾏｰｸを設定/解除する\n削除ﾏｰｸの設定/解除"},
        {ID_EDIT_MARK_SAME_SENDER, "同じ差出人のメールをマーク(&S)",
         "現在のメールと同じアドレスから来たメールに削除マークを付けます\n同じ差出人のメールをマー"
         "ク"},
        {ID_EDIT_MARK_SHOWN, "表示中のメールを全てマーク(&V)",
         "一覧に表示中のメール全てに削除マークを付けます\n表示中のメールを全てマーク"},
        {ID_EDIT_MARK_LARGE, "容量の大きいメールをマーク(&L)...",
         "指定した容量以上のメールに削除マークを付けます\n容量の大きいメールをマーク"},
        {ID_EDIT_UNMARK_ALL, "マークを全て解除(&U)",
         "全てのメールの削除マークを外します\nマークを全て解除"},
        {ID_EDIT_FIND, "検索(&F)\tCtrl+F", "差出人と題名で一覧を絞り込みます\n検索"},
        {ID_EDIT_DELETE_MARKED, "ﾏｰｸしたﾒｰﾙの削除(&Z)",
         "マークしたメールをサーバーから削除します\nﾏｰｸしたﾒｰﾙの削除"},
        {ID_EDIT_DELETE_READ, "受信済みメールの削除(&A)",
         "既に受信済みのメールを全て削除します\n受信済みメールの削除"},
        {ID_VIEW_SHOW_BODY, "本文も表示(&B)\tCtrl+B",
         "本文の先頭を表示するかどうか指定します\n本文も表示"},
        {ID_VIEW_READABLE, "読みやすく表示(&R)\tCtrl+R",
         "ヘッダと本文をデコードして表示します\n読みやすく表示"},
        {ID_VIEW_FETCH_MORE, "続きを取得(&L)\tCtrl+L",
         "表示中のメールの本文の続きをサーバーから取得します\n続きを取得"},
        {ID_VIEW_WHOLE_MAIL, "全文を表示(&W)\tCtrl+E",
         "表示中のメールの全文をサーバーから受信して表示します\n全文を表示"},
        {ID_VIEW_SORT_MENU, "並べ替え(&S)", "一覧を並べ替えます\n並べ替え"},
        {ID_VIEW_SORT_NUMBER, "番号(&N)", "番号順に並べます (もう一度選ぶと逆順)\n番号で並べ替え"},
        {ID_VIEW_SORT_READ, "状態(&R)", "受信済みかどうかで並べます (もう一度選ぶと逆順)\n状態で並べ替え"},
        {ID_VIEW_SORT_SIZE, "容量(&S)", "容量の小さい順に並べます (もう一度選ぶと逆順)\n容量で並べ替え"},
        {ID_VIEW_SORT_MARK, "削除(&M)", "削除マークの有無で並べます (もう一度選ぶと逆順)\n削除マークで並べ替え"},
        {ID_VIEW_SORT_DATE, "日時(&D)", "古い順に並べます (もう一度選ぶと逆順)\n日時で並べ替え"},
        {ID_VIEW_SORT_SENDER, "発信人(&F)", "発信人で並べます (もう一度選ぶと逆順)\n発信人で並べ替え"},
        {ID_VIEW_SORT_SUBJECT, "題名(&T)", "題名で並べます (もう一度選ぶと逆順)\n題名で並べ替え"},
        {ID_VIEW_MARKED_ONLY, "マークしたメールだけ表示(&K)",
         "削除マークを付けたメールだけを一覧に表示します\nマークしたメールだけ表示"},
        {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"},
        {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)\tCtrl+T", "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示"},
        {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(Spoolix) (&A)...",
         "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
        {ID_HELP_USAGE, "使い方(&U)", nullptr},
        {ID_HELP_CMDLINE, "ｺﾏﾝﾄﾞﾗｲﾝ ｵﾌﾟｼｮﾝ(&O)", "ｺﾏﾝﾄﾞﾗｲﾝ ｵﾌﾟｼｮﾝの表示\nｺﾏﾝﾄﾞﾗｲﾝｵﾌﾟｼｮﾝ"},
        {ID_NEXT_PANE, nullptr, "次のｳｨﾝﾄﾞｳに切り替える\n次ﾍﾟｰｼﾞ"},
    };
    return commands;
}

// A linear search through Commands that gives null for an identifier without an entry. The layouts
// use 0 for a separator, so code walking them should handle 0 before looking up a command.
const CommandInfo* FindCommand(unsigned id) {
    for (const CommandInfo& command : Commands()) {
        if (command.id == id) return &command;
    }
    return nullptr;
}

// The seven sort commands are not listed here; they hang under ID_VIEW_SORT_MENU and come from
// SortMenuLayout.
const std::vector<MenuInfo>& MenuLayout() {
    static const std::vector<MenuInfo> menus = {
        {"ﾌｧｲﾙ(&F)",
         {ID_FILE_CONNECT, ID_FILE_REFRESH, ID_FILE_DISCONNECT, 0, ID_FILE_SAVE_MAIL, 0,
          ID_APP_EXIT}},
        {"編集(&E)",
         {ID_EDIT_TOGGLE_MARK, 0, ID_EDIT_MARK_SAME_SENDER, ID_EDIT_MARK_SHOWN, ID_EDIT_MARK_LARGE,
          ID_EDIT_UNMARK_ALL, 0, ID_EDIT_FIND, 0, ID_EDIT_DELETE_MARKED, 0, ID_EDIT_DELETE_READ}},
        {"表示(&V)",
         {ID_VIEW_SHOW_BODY, ID_VIEW_READABLE, ID_VIEW_FETCH_MORE, ID_VIEW_WHOLE_MAIL, 0,
          ID_VIEW_SORT_MENU, ID_VIEW_MARKED_ONLY, 0, ID_VIEW_STATUS_BAR, ID_VIEW_TOOLBAR}},
        {"ﾍﾙﾌﾟ(&H)", {ID_APP_ABOUT, ID_HELP_USAGE, ID_HELP_CMDLINE}},
    };
    return menus;
}

// These entries define the keys, while the text after the tab in a menu item only displays them. A
// changed key has to be changed in both tables: F5 here goes with "\tF5" at ID_FILE_REFRESH.
const std::vector<ShortcutInfo>& Shortcuts() {
    static const std::vector<ShortcutInfo> shortcuts = {
        {"Ctrl+B", ID_VIEW_SHOW_BODY},  {"Ctrl+R", ID_VIEW_READABLE},
        {"Ctrl+O", ID_FILE_CONNECT},    {"Ctrl+S", ID_FILE_SAVE_MAIL},
        {"Ctrl+T", ID_VIEW_TOOLBAR},    {"Space", ID_EDIT_TOGGLE_MARK},
        {"Tab", ID_NEXT_PANE},          {"F5", ID_FILE_REFRESH},
        {"Ctrl+F", ID_EDIT_FIND},       {"Ctrl+L", ID_VIEW_FETCH_MORE},
        {"Ctrl+E", ID_VIEW_WHOLE_MAIL},
    };
    return shortcuts;
}

// Because the images are assigned by position, inserting or moving a button here shifts the
// pictures of those after it unless the bitmap is changed to match.
const std::vector<unsigned>& ToolBarLayout() {
    static const std::vector<unsigned> layout = {ID_FILE_CONNECT,       ID_FILE_REFRESH,
                                                 ID_FILE_DISCONNECT,    0,
                                                 ID_EDIT_DELETE_MARKED, 0,
                                                 ID_EDIT_TOGGLE_MARK,   0,
                                                 ID_APP_ABOUT};
    return layout;
}

// The same identifiers also stand in the edit and view menus, so both places show the same texts.
const std::vector<unsigned>& ListMenuLayout() {
    static const std::vector<unsigned> layout = {ID_EDIT_MARK_SAME_SENDER, ID_EDIT_MARK_SHOWN,
                                                 ID_EDIT_MARK_LARGE,       ID_EDIT_UNMARK_ALL,
                                                 0,                        ID_VIEW_MARKED_ONLY};
    return layout;
}

// The position is the column index, so ID_VIEW_SORT_SIZE at 2 belongs to the size column.
// Reordering the columns means reordering this list.
const std::vector<unsigned>& SortMenuLayout() {
    static const std::vector<unsigned> layout = {
        ID_VIEW_SORT_NUMBER, ID_VIEW_SORT_READ,   ID_VIEW_SORT_SIZE,   ID_VIEW_SORT_MARK,
        ID_VIEW_SORT_DATE,   ID_VIEW_SORT_SENDER, ID_VIEW_SORT_SUBJECT};
    return layout;
}
