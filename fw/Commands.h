// Command identifiers of the menu, shortcut keys and tool bar, and the
// identifiers of the status bar indicators.
#pragma once

enum : unsigned {
    ID_SEPARATOR = 0,

    ID_FILE_CONNECT = 32771,
    ID_FILE_DISCONNECT = 32772,
    ID_EDIT_DELETE_MARKED = 32773,
    ID_HELP_USAGE = 32774,
    ID_EDIT_TOGGLE_MARK = 32775,
    ID_HELP_CMDLINE = 32776,
    ID_EDIT_DELETE_READ = 32777,
    ID_VIEW_SHOW_BODY = 32778,
    ID_VIEW_READABLE = 32779,

    // Finding, marking many messages at once and listing again.
    ID_FILE_REFRESH = 32790,
    ID_EDIT_FIND = 32791,
    ID_EDIT_MARK_SAME_SENDER = 32792,
    ID_EDIT_MARK_SHOWN = 32793,
    ID_EDIT_MARK_LARGE = 32794,
    ID_EDIT_UNMARK_ALL = 32795,

    // The whole job by keyboard: the sort menu (one item per list column,
    // in column order) and the marked rows alone.
    ID_VIEW_SORT_MENU = 32800,
    ID_VIEW_SORT_NUMBER = 32801,
    ID_VIEW_SORT_READ = 32802,
    ID_VIEW_SORT_SIZE = 32803,
    ID_VIEW_SORT_MARK = 32804,
    ID_VIEW_SORT_DATE = 32805,
    ID_VIEW_SORT_SENDER = 32806,
    ID_VIEW_SORT_SUBJECT = 32807,
    ID_VIEW_MARKED_ONLY = 32808,

    // Saving a message and reading it whole.
    ID_FILE_SAVE_MAIL = 32820,
    ID_VIEW_WHOLE_MAIL = 32821,

    // More lines of the message in the preview.
    ID_VIEW_FETCH_MORE = 32830,

    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,

    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
    ID_INDICATOR_KANA = 59142,
};
