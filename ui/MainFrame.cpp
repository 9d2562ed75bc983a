/*
 * Builds the main window and steers every command and key press that reaches it. Menu items, tool
 * bar buttons and shortcut keys all end in RunCommand, which dispatches along the route of active
 * view, document, frame and application, and then refreshes the command's action from its update
 * rule. The actions are made first and shared by the menus, the list's context menu and the tool
 * bar. An application-wide event filter applies the shortcuts and, while m_bBusy is set, holds
 * back input except for reading and cancelling. Focus changes decide which pane heads the route.
 */
#include "ui/MainFrame.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "fw/Commands.h"
#include "mailbox/SpoolixDoc.h"
#include "ui/CommandTable.h"
#include "ui/FindBar.h"
#include "ui/HeaderView.h"
#include "ui/KeyLockState.h"
#include "ui/ListNotice.h"
#include "ui/QtText.h"
#include "ui/SpoolixView.h"

namespace {

const char kFrameTitle[] = "Spoolix";
const char kToolBarImage[] = ":/app/toolbar.bmp";
// One cell of the tool bar bitmap. The size serves both as the icon size and as the step from one
// image to the next.
const int kButtonWidth = 16;
const int kButtonHeight = 15;

// The part of a prompt before "\n" (the status line) or after it (the tool tip).
QString PromptPart(unsigned id, bool toolTip) {
    // An unknown id or a command without a prompt gives an empty text, so callers need no check.
    // For "Find\nFind text" the newline is at 4: the status line gets "Find" and the tool tip
    // "Find text". Without a newline the whole prompt belongs to the status line.
    const CommandInfo* command = FindCommand(id);
    if (!command || !command->prompt) return QString();
    const QString prompt = QString::fromUtf8(command->prompt);
    const qsizetype newline = prompt.indexOf(u'\n');
    if (newline < 0) return toolTip ? QString() : prompt;
    return toolTip ? prompt.mid(newline + 1) : prompt.left(newline);
}

// Picks the events that eventFilter may hold back during a pass. Paint, timer, Enter, Leave and
// close events are not among them, so the window still redraws and closeEvent still gets its say.
bool IsInputEvent(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::Shortcut:
            return true;
        default:
            return false;
    }
}

// The widget's top-level window, or null for a non-widget.
QWidget* WindowOf(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? widget->window() : nullptr;
}

}  // namespace

CMainFrame::CMainFrame(CSpoolixDoc& doc, IUiServices& ui, CCmdTarget* app)
    : m_doc(doc), m_ui(ui), m_pApp(app) {
    QIcon icon;
    for (const char* file :
         {":/app/spoolix-16.png", ":/app/spoolix-32.png", ":/app/spoolix-128.png"}) {
        icon.addFile(QString::fromUtf8(file));
    }
    setWindowIcon(icon);
    // The order matters: OnCreateClient builds the list's context menu from m_actions, which
    // OnCreate fills.
    OnCreate();
    OnCreateClient();
    RegisterCommands();
    // The document keeps a callback that holds this frame, so the destructor has to take it back.
    // Titles arrive as CP932 and are converted before they reach the caption.
    m_doc.SetTitleListener([this](const std::string& title) { UpdateCaption(FromSjis(title)); });
    UpdateCaption(FromSjis(m_doc.GetTitle()));
    ShowIdleText();
    // Installed after the panes and the find bar exist, because the filter uses their pointers
    // without a null check.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    // Tool bar buttons follow their update rules whenever the program is idle.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // aboutToBlock comes each time the event loop is about to wait, so the update rules of the
        // tool bar commands run very often and have to stay cheap.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &CMainFrame::UpdateToolBarButtons);
    }
    // The lock keys are polled four times a second.
    auto* indicatorTimer = new QTimer(this);
    connect(indicatorTimer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
    indicatorTimer->start(250);
    resize(800, 560);
}

CMainFrame::~CMainFrame() {
    // m_doc is a reference used here and by the views, so the document has to outlive the frame.
    qApp->removeEventFilter(this);
    m_doc.SetTitleListener(nullptr);
    // The views leave the document when they are destroyed with the frame.
}

void CMainFrame::OnCreate() {
    // CreateMenus and CreateToolBar look up their actions with at(), which throws for an id that
    // is not there, so the actions come first.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
}

// The list is created first, so that it is the document's first view (told
// of every change before the preview) and the first pane with the focus.
// The find field sits above it, in the same pane, hidden until Ctrl+F, and
// above that the note that the list holds only part of the mailbox.
void CMainFrame::OnCreateClient() {
    m_pSplitter = new QSplitter(Qt::Vertical, this);
    m_pSplitter->setChildrenCollapsible(false);
    auto* upper = new QWidget(m_pSplitter);
    auto* layout = new QVBoxLayout(upper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pListNotice = new CListNotice(upper);
    m_pFindBar = new CFindBar(upper);
    m_pListView = new CSpoolixView(m_ui, upper);
    layout->addWidget(m_pListNotice);
    layout->addWidget(m_pFindBar);
    layout->addWidget(m_pListView, 1);
    m_doc.AddView(m_pListView);
    m_pPreview = new CHeaderView(m_ui, m_pSplitter);
    m_doc.AddView(m_pPreview);
    // Adding both panes explicitly fixes their order, whatever order they were constructed in: the
    // list's pane is index 0, the preview index 1.
    m_pSplitter->addWidget(upper);
    m_pSplitter->addWidget(m_pPreview);
    // The numbers act as proportions, two parts list to one part preview. The stretch factor then
    // gives extra height from a resize to the preview.
    m_pSplitter->setSizes({200, 100});
    m_pSplitter->setStretchFactor(1, 1);
    setCentralWidget(m_pSplitter);
    // Set by hand because the focusChanged connection is made later in the constructor; without it
    // the route would start with a null view.
    m_pActiveView = m_pListView;
    m_pListView->setFocus();
    CreateListMenu();
    ConnectFindBar();
}

void CMainFrame::CreateListMenu() {
    m_pListMenu = new QMenu(this);
    for (unsigned id : ListMenuLayout()) {
        if (id == 0) {
            m_pListMenu->addSeparator();
        } else {
            // An id in the layout needs a command with a menu text, or at() throws; 0 stands for a
            // separator.
            m_pListMenu->addAction(m_actions.at(id));
        }
    }
    FollowUpdateRules(m_pListMenu);
    m_pListView->SetContextMenu(m_pListMenu);
}

void CMainFrame::ConnectFindBar() {
    connect(m_pFindBar, &CFindBar::TextChanged, m_pListView, &CSpoolixView::SetFindText);
    // The marked-only state is wired both ways, here from the find bar to the list and below from
    // the list to the find bar, so the two show the same state whichever side changed it.
    connect(m_pFindBar, &CFindBar::MarkedOnlyChanged, m_pListView, &CSpoolixView::SetMarkedOnly);
    connect(m_pFindBar, &CFindBar::Closed, this, [this] {
        // Closing the bar also drops its text from the list, so no filter stays in force without a
        // visible field, and the keyboard goes back to the rows.
        m_pListView->SetFindText(QString());
        m_pListView->setFocus(Qt::OtherFocusReason);
    });
    connect(m_pListView, &CSpoolixView::ShownCountChanged, m_pFindBar, &CFindBar::SetCount);
    connect(m_pListView, &CSpoolixView::MarksChanged, m_pFindBar, &CFindBar::SetMarkedCount);
    connect(m_pListView, &CSpoolixView::MarkedOnlySwitched, m_pFindBar, &CFindBar::SetMarkedOnly);
    connect(m_pListView, &CSpoolixView::ListingShown, m_pListNotice, &CListNotice::Show);
    // Gives the bar its first numbers, as ShownCountChanged reports only later changes.
    m_pFindBar->SetCount(m_pListView->GetShownCount(), m_pListView->GetItemCount());
}

void CMainFrame::InitialUpdateFrame() {
    m_pListView->OnInitialUpdate();
    m_pPreview->OnInitialUpdate();
    m_pListView->setFocus();
}

void CMainFrame::CreateActions() {
    const std::vector<unsigned>& sortItems = SortMenuLayout();
    for (const CommandInfo& command : Commands()) {
        // The sort menu is a menu of its own, not a command.
        if (!command.menuText || command.id == ID_VIEW_SORT_MENU) continue;
        auto* action = new QAction(QString::fromUtf8(command.menuText), this);
        const unsigned id = command.id;
        action->setToolTip(PromptPart(id, true));
        // The action is shared with the tool bar, which gives it an icon later; the menus stay
        // text only.
        action->setIconVisibleInMenu(false);
        const bool sortItem = std::find(sortItems.begin(), sortItems.end(), id) != sortItems.end();
        // UpdateCommand sets a check mark only on checkable actions, so a command whose update
        // rule calls SetCheck has to be listed here.
        action->setCheckable(sortItem || id == ID_VIEW_SHOW_BODY || id == ID_VIEW_READABLE ||
                             id == ID_VIEW_MARKED_ONLY || id == ID_VIEW_STATUS_BAR ||
                             id == ID_VIEW_TOOLBAR);
        // Connected to triggered and not to toggled: the setChecked call in UpdateCommand emits
        // toggled, which would run the command again. Qt flips the check mark itself before
        // triggered, and the update at the end of RunCommand puts it back to what the rule says.
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        m_actions[id] = action;
    }
}

void CMainFrame::CreateMenus() {
    for (const MenuInfo& info : MenuLayout()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(info.title));
        for (unsigned id : info.items) {
            if (id == 0) {
                menu->addSeparator();
            } else if (id == ID_VIEW_SORT_MENU) {
                // The submenu has no entry in m_actions. That is why SetBusy enables and disables
                // its menuAction separately.
                m_pSortMenu = menu->addMenu(QString::fromUtf8(FindCommand(id)->menuText));
                for (unsigned item : SortMenuLayout()) m_pSortMenu->addAction(m_actions.at(item));
                FollowUpdateRules(m_pSortMenu);
            } else {
                menu->addAction(m_actions.at(id));
            }
        }
        FollowUpdateRules(menu);
    }
}

// Connects one menu to the update rules and the prompts. Actions are matched to ids by pointer
// through m_actions, so separators and submenu entries find no match and are passed over.
void CMainFrame::FollowUpdateRules(QMenu* menu) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
            for (auto& [id, candidate] : m_actions) {
                if (candidate == action) UpdateCommand(id);
            }
        }
    });
    connect(menu, &QMenu::hovered, this, [this](QAction* action) {
        for (auto& [id, candidate] : m_actions) {
            if (candidate == action) ShowPrompt(id);
        }
    });
    // Brings the idle text back, or the last highlighted item's prompt would stay after the menu
    // has closed.
    connect(menu, &QMenu::aboutToHide, this, &CMainFrame::ShowIdleText);
}

void CMainFrame::CreateToolBar() {
    // The title names the bar in the window's menu of bars (a right click on it).
    m_pToolBar = new QToolBar(QString::fromUtf8("ツールバー"), this);
    m_pToolBar->setObjectName("toolbar");
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setIconSize(QSize(kButtonWidth, kButtonHeight));
    // The light grey of the bitmap is the button face: it stays transparent.
    QPixmap strip(QString::fromUtf8(kToolBarImage));
    // If the bitmap cannot be loaded the strip is null; the buttons are still made, without icons.
    if (!strip.isNull()) strip.setMask(strip.createMaskFromColor(QColor(192, 192, 192)));
    int image = 0;
    for (unsigned id : ToolBarLayout()) {
        if (id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions.at(id);
        if (!strip.isNull()) {
            // Separators do not take up an image. For the layout A, B, 0, C the third button C
            // uses image 2, cut from x = 32. The order of the images in the bitmap therefore has
            // to follow the order of ids in ToolBarLayout.
            action->setIcon(
                QIcon(strip.copy(image * kButtonWidth, 0, kButtonWidth, kButtonHeight)));
        }
        ++image;
        m_pToolBar->addAction(action);
        // Remembers which command a button belongs to, so that eventFilter can show its prompt
        // while the mouse is over it.
        if (QWidget* button = m_pToolBar->widgetForAction(action)) {
            button->installEventFilter(this);
            m_buttonCommands[button] = id;
        }
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
}

void CMainFrame::CreateStatusBar() {
    m_pMessagePane = new QLabel(this);
    // Plain text keeps Qt from reading markup in a message, and the minimum width of 1 keeps a
    // long message from forcing the window wider.
    m_pMessagePane->setTextFormat(Qt::PlainText);
    m_pMessagePane->setMinimumWidth(1);
    statusBar()->addWidget(m_pMessagePane, 1);
    statusBar()->setSizeGripEnabled(true);
    // Shown while a pass runs, beside the text.
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pProgress->setFixedWidth(160);
    // Tied to the height of the text, so that the status bar does not grow when the progress bar
    // appears.
    m_pProgress->setMaximumHeight(m_pMessagePane->sizeHint().height() + 4);
    m_pProgress->hide();
    statusBar()->addPermanentWidget(m_pProgress);
    m_pCancelButton = new QPushButton(QString::fromUtf8("中止"), this);
    // A click on the button leaves the focus in the pane, so the navigation keys go on working
    // during a pass.
    m_pCancelButton->setFocusPolicy(Qt::NoFocus);
    m_pCancelButton->setToolTip(QString::fromUtf8("サーバーとの通信を中止します (Esc)"));
    m_pCancelButton->hide();
    connect(m_pCancelButton, &QPushButton::clicked, this, &CMainFrame::CancelPass);
    statusBar()->addPermanentWidget(m_pCancelButton);
    // The order has to match the arrays in UpdateIndicators. The width is reserved for the lit
    // text, so the panes keep their size when they go blank.
    const char* widest[] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
    for (int i = 0; i < 4; ++i) {
        auto* pane = new QLabel(this);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString::fromUtf8(widest[i])) +
                              8);
        statusBar()->addPermanentWidget(pane);
        m_pIndicators[i] = pane;
    }
}

// Registers the commands the frame handles itself. They are looked up through the route, where the
// active view and the document come before the frame.
void CMainFrame::RegisterCommands() {
    OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    OnUpdateCommandUI(ID_VIEW_STATUS_BAR,
                      [this](CCmdUI& cmd) { cmd.SetCheck(statusBar()->isVisible() ? 1 : 0); });
    OnCommand(ID_VIEW_TOOLBAR, [this] { m_pToolBar->setVisible(!m_pToolBar->isVisible()); });
    OnUpdateCommandUI(ID_VIEW_TOOLBAR,
                      [this](CCmdUI& cmd) { cmd.SetCheck(m_pToolBar->isVisible() ? 1 : 0); });
    OnCommand(ID_NEXT_PANE, [this] { OnNextPane(); });
    OnCommand(ID_EDIT_FIND, [this] { m_pFindBar->Open(); });
    // Sorting and reviewing the marks work from either pane.
    const std::vector<unsigned>& sortItems = SortMenuLayout();
    for (int column = 0; column < static_cast<int>(sortItems.size()); ++column) {
        // The position in SortMenuLayout is the column number: the third item calls
        // ChooseSortColumn(2). Reordering that layout changes what the items sort by.
        OnCommand(sortItems[column], [this, column] { m_pListView->ChooseSortColumn(column); });
        OnUpdateCommandUI(sortItems[column], [this, column](CCmdUI& cmd) {
            cmd.Enable(m_pListView->GetItemCount() > 0);
            cmd.SetCheck(m_pListView->SortColumn() == column ? 1 : 0);
        });
    }
    OnCommand(ID_VIEW_MARKED_ONLY, [this] {
        const bool on = !m_pListView->IsMarkedOnly();
        // The bar is shown before the filter is switched on, so the user can see why rows are
        // missing. The switch goes through the find bar, whose MarkedOnlyChanged signal
        // ConnectFindBar leads to the list.
        if (on) m_pFindBar->Reveal();
        m_pFindBar->SetMarkedOnly(on);
    });
    OnUpdateCommandUI(ID_VIEW_MARKED_ONLY, [this](CCmdUI& cmd) {
        // Stays enabled while the filter is on, even with an empty list, so that it can be
        // switched off.
        cmd.Enable(m_pListView->IsMarkedOnly() || m_pListView->GetItemCount() > 0);
        cmd.SetCheck(m_pListView->IsMarkedOnly() ? 1 : 0);
    });
    OnCommand(ID_FILE_SAVE_MAIL, [this] { OnSaveMail(); });
    OnUpdateCommandUI(ID_FILE_SAVE_MAIL, [this](CCmdUI& cmd) { cmd.Enable(CurrentMail() >= 0); });
    OnCommand(ID_VIEW_WHOLE_MAIL, [this] { OnViewWholeMail(); });
    OnUpdateCommandUI(ID_VIEW_WHOLE_MAIL, [this](CCmdUI& cmd) { cmd.Enable(CurrentMail() >= 0); });
}

int CMainFrame::CurrentMail() const {
    // The preview counts messages from 1 and the document from 0: message 5 becomes index 4, and 0
    // becomes -1. The GetMail check also gives -1 when the document has no such message.
    const int index = m_pPreview->GetShownMail() - 1;
    return index >= 0 && m_doc.GetMail(index) ? index : -1;
}

void CMainFrame::OnSaveMail() {
    const int index = CurrentMail();
    if (index >= 0) m_doc.SaveMail(index);
}

void CMainFrame::OnViewWholeMail() {
    const int index = CurrentMail();
    if (index < 0) return;
    // A null result leaves the preview as it is. Otherwise the preview takes over the fetched
    // message, with the index turned back into a number counted from 1.
    std::unique_ptr<CMailHeader> whole = m_doc.FetchWholeMail(index);
    if (whole) m_pPreview->ShowWholeMail(index + 1, std::move(whole));
}

bool CMainFrame::SetStatusText(const QString& text) {
    // An unchanged text is not painted again, which matters because the repaint below is
    // immediate.
    if (m_pMessagePane->text() == text) return true;
    m_pMessagePane->setText(text);
    // Painted now: a server pass does not return to the event loop.
    if (m_pMessagePane->isVisible()) m_pMessagePane->repaint();
    return true;
}

QString CMainFrame::StatusText() const { return m_pMessagePane->text(); }

QMenu* CMainFrame::Menu(int index) const {
    const QList<QAction*> menus = menuBar()->actions();
    // An index out of range gives null, like an unknown id in Action or IndicatorPane.
    if (index < 0 || index >= menus.size()) return nullptr;
    return menus[index]->menu();
}

QLabel* CMainFrame::IndicatorPane(int index) const {
    return index >= 0 && index < 4 ? m_pIndicators[index] : nullptr;
}

QAction* CMainFrame::Action(unsigned id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

CView* CMainFrame::ActiveView() const { return m_pActiveView; }

// Built anew for each call, since the active view changes with the focus. m_pActiveView is always
// one of the two panes once OnCreateClient has run.
CCommandRouter::Route CMainFrame::Route() { return {m_pActiveView, &m_doc, this, m_pApp}; }

bool CMainFrame::RunCommand(unsigned id) {
    const bool ran = CCommandRouter::Dispatch(Route(), id);
    // Refreshed whether or not the command ran, so the check mark and the enabled state show the
    // state after the command.
    UpdateCommand(id);
    return ran;
}

void CMainFrame::UpdateCommand(unsigned id) {
    QAction* action = Action(id);
    if (!action) return;
    const CCmdUI state = CCommandRouter::Update(Route(), id);
    // While a pass runs, no command can be carried out: none looks as if it could.
    action->setEnabled(state.m_bEnabled && !m_bBusy);
    if (action->isCheckable()) action->setChecked(state.m_nCheck != 0);
}

void CMainFrame::UpdateAllCommands() {
    for (const auto& [id, action] : m_actions) UpdateCommand(id);
}

void CMainFrame::UpdateToolBarButtons() {
    for (unsigned id : ToolBarLayout()) {
        if (id != 0) UpdateCommand(id);
    }
}

void CMainFrame::UpdateIndicators() {
    const KeyLockState state = QueryKeyLockState();
    const bool on[4] = {state.kana, state.caps, state.num, state.scroll};
    const char* texts[4] = {"ｶﾅ", "CAP", "NUM", "SCRL"};
    for (int i = 0; i < 4; ++i) {
        // When the lock state is not known all four panes are blank. With only Caps Lock on, pane
        // 1 shows CAP and the others are empty.
        const QString text = state.known && on[i] ? QString::fromUtf8(texts[i]) : QString();
        if (m_pIndicators[i]->text() != text) m_pIndicators[i]->setText(text);
    }
}

void CMainFrame::UpdateCaption(const QString& documentTitle) {
    // A document titled "inbox" gives the caption "inbox - Spoolix".
    setWindowTitle(documentTitle + QStringLiteral(" - ") + QString::fromUtf8(kFrameTitle));
}

void CMainFrame::ShowPrompt(unsigned id) { SetStatusText(PromptPart(id, false)); }

void CMainFrame::ShowIdleText() { SetStatusText(QString::fromUtf8(kIdleText)); }

void CMainFrame::OnFocusChanged(QWidget* now) {
    // Climbs from the focused widget to its parents until it meets a pane, so a child of the
    // preview counts as the preview. The find bar counts as the list, whose rows it filters. If
    // neither is met, as when now is null or a button outside the panes has the focus, the active
    // view stays, and commands still go to the pane used last.
    for (QWidget* widget = now; widget; widget = widget->parentWidget()) {
        if (widget == m_pListView || widget == m_pFindBar) {
            m_pActiveView = m_pListView;
            return;
        }
        if (widget == m_pPreview) {
            m_pActiveView = m_pPreview;
            return;
        }
    }
}

void CMainFrame::OnNextPane() {
    // Moves the focus only; m_pActiveView follows through OnFocusChanged.
    if (m_pActiveView == m_pListView) {
        m_pPreview->setFocus(Qt::TabFocusReason);
    } else {
        m_pListView->setFocus(Qt::TabFocusReason);
    }
}

bool CMainFrame::event(QEvent* event) {
    // The message pane shows the program's own prompts only.
    if (event->type() == QEvent::StatusTip) return true;
    return QMainWindow::event(event);
}

void CMainFrame::SetBusy(bool busy) {
    // Set before UpdateAllCommands, which reads the flag to decide whether any action may be
    // enabled.
    m_bBusy = busy;
    m_pProgress->setVisible(busy);
    m_pCancelButton->setVisible(busy);
    UpdateAllCommands();
    if (m_pSortMenu) m_pSortMenu->menuAction()->setEnabled(!busy);
    if (busy) {
        SetProgress(0, 0);
        // CancelPass disables the button, so each new pass has to enable it again.
        m_pCancelButton->setEnabled(true);
        // Painted at once, because the pass may keep the event loop from running and the disabled
        // look would come too late.
        m_pToolBar->repaint();
        statusBar()->repaint();
        return;
    }
    // Again once the command that ran the pass has applied its outcome
    // (connected or not), whether or not the program is idle then.
    QTimer::singleShot(0, this, &CMainFrame::UpdateAllCommands);
    if (m_bCloseWhenIdle) {
        m_bCloseWhenIdle = false;
        // Posted and not called directly, so the code that ran the pass can return before the
        // window closes. m_bBusy is already false, so closeEvent lets this one through.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void CMainFrame::SetProgress(int done, int total) {
    if (total <= 0) {
        m_pProgress->setRange(0, 0);
    } else {
        m_pProgress->setRange(0, total);
        // Keeps the value within the range: 120 of 100 shows as 100.
        m_pProgress->setValue(std::clamp(done, 0, total));
    }
}

void CMainFrame::CancelPass() {
    if (!m_bBusy) return;
    m_doc.CancelPass();
    // Disabled after the first request. The frame remains busy until SetBusy(false) reports that
    // the pass has ended.
    m_pCancelButton->setEnabled(false);
}

bool CMainFrame::IsReadingInput(QObject* watched, QEvent* event) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto within = [widget](const QWidget* area) {
        return area && (widget == area || area->isAncestorOf(widget));
    };
    // Mouse events in the rows reach the viewport, while key events reach the list view itself;
    // hence the two different tests in this method.
    const bool rows = widget == m_pListView->viewport();
    const bool bars = within(m_pListView->verticalScrollBar()) ||
                      within(m_pListView->horizontalScrollBar());
    const bool preview = within(m_pPreview);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return rows || bars || preview;
        case QEvent::MouseButtonDblClick:
            // In the rows it swaps a mark.
            return bars || preview;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            // Keys count when the list view itself or something in the preview receives them. In
            // the find bar they are held back during a pass.
            if (widget != m_pListView && !preview) return false;
            switch (static_cast<QKeyEvent*>(event)->key()) {
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_Left:
                case Qt::Key_Right:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                case Qt::Key_Home:
                case Qt::Key_End:
                    return true;
                default:
                    return false;
            }
        }
        default:
            return false;
    }
}

bool CMainFrame::IsCancelButton(QObject* watched) const {
    for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
        if (widget == m_pCancelButton) return true;
    }
    return false;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_bBusy) {
        // The pass stops first; the window closes when it has ended.
        event->ignore();
        // SetBusy(false) picks this flag up and asks for the close again.
        m_bCloseWhenIdle = true;
        CancelPass();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Watches the whole application: the frame's shortcut table applies in
// every pane, before the pane sees the key; while a pass runs, the window
// takes no input at all. Dialogs and message boxes are other windows and
// are not affected.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    auto found = m_buttonCommands.find(watched);
    if (found != m_buttonCommands.end()) {
        // Comes before the window and busy tests, so the prompts of the buttons also show during a
        // pass.
        if (event->type() == QEvent::Enter) ShowPrompt(found->second);
        if (event->type() == QEvent::Leave) ShowIdleText();
    }
    QWidget* window = WindowOf(watched);
    // A floating tool bar is a window of its own, so it has to be named here, or it would escape
    // both the busy lock and the shortcuts.
    const bool mine = window == this || (window && window == m_pToolBar);
    if (!mine) return false;
    if (m_bBusy && IsInputEvent(event->type())) {
        if (IsReadingInput(watched, event)) return false;
        // The button gets its mouse events and key releases, but key presses go on to the Esc test
        // below.
        if (IsCancelButton(watched) && event->type() != QEvent::KeyPress &&
            event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            CancelPass();
        }
        // An accepted override also keeps menu mnemonics from firing.
        if (event->type() == QEvent::ShortcutOverride) event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Esc closes the find field wherever the focus is in the window.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            m_pFindBar->isVisible()) {
            m_pFindBar->Close();
            return true;
        }
        // In the find field a space is text.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
            m_pFindBar->isAncestorOf(QApplication::focusWidget())) {
            return false;
        }
        const QKeySequence pressed(key->keyCombination());
        for (const ShortcutInfo& shortcut : Shortcuts()) {
            // The first exact match in the table wins. The key is used up even if the command is
            // disabled, because the result of RunCommand is not looked at.
            if (pressed.matches(QKeySequence(QString::fromUtf8(shortcut.keys))) ==
                QKeySequence::ExactMatch) {
                RunCommand(shortcut.id);
                return true;
            }
        }
    }
    return false;
}
