// The main window: menu bar, dockable tool bar, status bar and the two panes
// (message list above, preview below). Commands from the menu, the shortcut
// keys and the tool bar are routed through the active view, the document,
// the frame and the application object.
#pragma once

#include <QMainWindow>
#include <map>

#include "fw/CmdTarget.h"
#include "fw/CommandRouter.h"

class CFindBar;
class CHeaderView;
class CListNotice;
class CSpoolixDoc;
class CSpoolixView;
class CView;
class IUiServices;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QToolBar;

class CMainFrame : public QMainWindow, public CCmdTarget {
    Q_OBJECT

public:
    // Builds the bars and the panes and attaches the panes to doc, the list
    // first. app is the last command target of the route (may be null).
    CMainFrame(CSpoolixDoc& doc, IUiServices& ui, CCmdTarget* app);
    ~CMainFrame() override;

    // Runs the views' first update, list first, and gives the list the focus.
    void InitialUpdateFrame();

    // Replaces the text of the status line's message pane and shows it at
    // once, also while a server pass keeps the program busy.
    bool SetStatusText(const QString& text);
    QString StatusText() const;

    CSpoolixView* ListView() const { return m_pListView; }
    CHeaderView* PreviewView() const { return m_pPreview; }
    CFindBar* FindBar() const { return m_pFindBar; }
    // The note above the list while it holds only part of the mailbox.
    CListNotice* ListNotice() const { return m_pListNotice; }
    QMenu* ListMenu() const { return m_pListMenu; }
    // The pane commands go to first: the one that last had the focus.
    CView* ActiveView() const;
    CCommandRouter::Route Route();

    // Carries out a command through the route if it is enabled.
    bool RunCommand(unsigned id);
    // Brings the enabled and checked state of a command's menu item and tool
    // bar button up to date through the update rules.
    // Disabled, whatever the rules say, while a pass runs (SetBusy).
    void UpdateCommand(unsigned id);
    void UpdateAllCommands();
    QAction* Action(unsigned id) const;
    QMenu* SortMenu() const { return m_pSortMenu; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QMenu* Menu(int index) const;
    QLabel* IndicatorPane(int index) const;

    // Shows the title of the document in the caption.
    void UpdateCaption(const QString& documentTitle);

    // While set (a server pass runs), the window takes no input but Esc and
    // the 中止 button of the status bar, which cancel the pass, the input
    // that moves through the rows and the preview (clicks, the wheel, the
    // navigation keys, the list's scroll bars: the rows a listing has
    // fetched so far can be read), and closing it, which cancels the pass
    // and closes the window once the pass has ended.
    // The status bar shows a progress bar and the 中止 button meanwhile, and
    // every menu item and tool bar button shows as disabled.
    void SetBusy(bool busy);
    bool IsBusy() const { return m_bBusy; }
    // The progress bar: done of total; total 0 makes it a busy indicator.
    void SetProgress(int done, int total);
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QPushButton* CancelButton() const { return m_pCancelButton; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCreate();
    void OnCreateClient();
    void CreateActions();
    void CreateMenus();
    // Items follow their update rules each time menu opens; the status line
    // shows the prompt of the highlighted item.
    void FollowUpdateRules(QMenu* menu);
    void CreateListMenu();
    void ConnectFindBar();
    void CreateToolBar();
    void CreateStatusBar();
    void CreateShortcuts();
    void RegisterCommands();
    void ShowPrompt(unsigned id);
    void ShowIdleText();
    void UpdateToolBarButtons();
    void UpdateIndicators();
    void OnFocusChanged(QWidget* now);
    void OnNextPane();
    // The table index of the message in the preview; -1 for none.
    int CurrentMail() const;
    // メールを保存 and 全文を表示 of the message in the preview.
    void OnSaveMail();
    void OnViewWholeMail();
    void CancelPass();
    // While a pass runs: input that only moves through what the window
    // shows (clicks, the wheel and the navigation keys in the rows and the
    // preview, the list's scroll bars), which changes nothing of the table.
    bool IsReadingInput(QObject* watched, QEvent* event) const;
    // True for events that reach the 中止 button (or a child of it).
    bool IsCancelButton(QObject* watched) const;

    CSpoolixDoc& m_doc;
    IUiServices& m_ui;
    CCmdTarget* m_pApp;
    CSpoolixView* m_pListView = nullptr;
    CHeaderView* m_pPreview = nullptr;
    CFindBar* m_pFindBar = nullptr;
    CListNotice* m_pListNotice = nullptr;
    QMenu* m_pListMenu = nullptr;
    QMenu* m_pSortMenu = nullptr;
    CView* m_pActiveView = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    QLabel* m_pIndicators[4] = {};
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pCancelButton = nullptr;
    std::map<unsigned, QAction*> m_actions;
    std::map<QObject*, unsigned> m_buttonCommands;
    bool m_bBusy = false;
    bool m_bCloseWhenIdle = false;
};
