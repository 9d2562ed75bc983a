// The message list: the upper pane of the main window, one row per record of
// the document's table. Row i always stands for record i, whatever order
// the rows are shown in: a click on a column header sorts by that column
// (ascending, a second click descending), and the find text shows only the
// rows whose sender or subject contain it (and, when asked, only the marked
// ones). Marks, selection and the preview belong to the messages, not to
// the positions of the rows.
//
// The delete marks are the document's: a row shows its record's mark as its
// state image (1 unmarked, 2 marked) and in the 削除 column, and marking or
// unmarking a row sets the record's mark, so that the rows show exactly
// what a deletion acts on.
//
// The current row is the focused one, and the preview shows it: when the
// focus moves to another row (click, keys, Ctrl+navigation), that row is
// announced to the other views with hint row + 1. Changes of other rows
// (their marks, their selection) announce nothing, so marking never moves
// the preview; commands that mark many rows at once leave it as it is too.
//
// Every rebuild ends with a current row: after a pass the document tells
// where the messages went (CCarryOver) and the message that was current is
// current again (or, when it is gone, the next one still there); otherwise,
// and when that message is hidden, the first row shown. That row is focused,
// selected and announced once every view has been told of the rebuild, so
// the preview shows it and every navigation key starts from it. A rebuild
// starts in number order and shows the records' marks; after a fresh
// listing the sort order stays.
//
// Keys: plain Space is the window's shortcut for the toggle command
// (ID_EDIT_TOGGLE_MARK), and Tab its shortcut for moving to the other pane;
// the view handles neither itself. Delete runs the delete-marked command.
// Arrow, page, Home and End keys, with Shift and Ctrl, move and extend the
// selection as in any list.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "ui/IdleDisposal.h"
#include "ui/ListViewEx.h"
#include "ui/RowTextWorker.h"

class CMailHeader;
struct CCarryOver;
class CMailSortFilter;
class CSpoolixDoc;
class QElapsedTimer;
class QMenu;
class QTimer;

class CSpoolixView : public CListViewEx, public CView {
    Q_OBJECT

public:
    // ui gives the status line and the confirmation box; it outlives the view.
    explicit CSpoolixView(IUiServices& ui, QWidget* parent = nullptr);
    ~CSpoolixView() override;

    // The document the view is attached to, or null.
    CSpoolixDoc* GetDocument() const;

    // The state image list, the columns and full-row highlighting, after a
    // first rebuild. Runs once, when the window is first shown.
    void OnInitialUpdate() override;
    // Hint -1 changes nothing; kHintRecordsAdded appends the rows of the
    // records added (keeping order, selection and the current row); every
    // other hint rebuilds all rows.
    void OnUpdate(CView* sender, long hint, void* hintObject) override;
    // After a rebuild, announces the row it made current.
    void OnUpdateDone(CView* sender, long hint) override;

    // Announces row to the other views when it is not the current row, and
    // shows how to mark in the status line.
    void SelectRow(int row);
    // Swaps the delete mark of row.
    void ToggleRowMark(int row);

    // Commands.
    // Space: swaps the marks of the selected rows when the focused row is
    // one of them; otherwise (the focus moved with Ctrl) swaps the mark of
    // the focused row and makes it the only selected row. The current row
    // and the preview stay.
    void OnToggleMark();
    // Whenever a row is marked, whatever is selected: asks, then deletes
    // every marked message.
    void OnDeleteMarked();
    void OnUpdateDeleteMarked(CCmdUI& cmd) const;
    // Marks every message whose sender address is the current message's.
    void OnMarkSameSender();
    // Marks every row the find text shows.
    void OnMarkShown();
    // Asks for a size in KB and marks every message at least that large (as
    // the size column shows it).
    void OnMarkLarge();
    void OnUnmarkAll();

    // Sorts by column (-1: number order, no indicator).
    void SortBy(int column, Qt::SortOrder order);
    // Sorts by column, or, when the list is sorted by it already, reverses
    // the order: a click on its header, or its item of the sort menu.
    void ChooseSortColumn(int column);
    int SortColumn() const { return m_nSortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Shows only the rows whose sender or subject contain text (all rows for
    // an empty text). Marks of hidden rows do not change; hidden rows are
    // no longer selected. When the current row is hidden, the first row
    // shown becomes current.
    void SetFindText(const QString& text);
    QString FindText() const;
    // Shows only the marked rows (and of them those the find text finds).
    // The choice is made when it is switched on: a row unmarked meanwhile
    // stays in view until the choice is made again. A refresh keeps it (for
    // the marks it carried); a new listing or a deletion switches it off.
    void SetMarkedOnly(bool on);
    bool IsMarkedOnly() const { return m_bMarkedOnly; }

    // The menu shown on a right click or the menu key; not owned.
    void SetContextMenu(QMenu* menu) { m_pContextMenu = menu; }

    // Whether rows wait for their texts and what sorting and finding
    // compare, which the view makes while the program is idle.
    bool HasRowsToPrepare() const;

    int GetMarkedCount() const;
    int GetCurrentRow() const { return m_nCurrentRow; }
    bool IsMarked(int row) const;

signals:
    // The rows shown and all rows, after every rebuild and find.
    void ShownCountChanged(int shown, int total);
    // After every change of marks the view makes or shows (a toggle, the
    // commands that mark many, a rebuild).
    void MarksChanged(int marked);
    // When the marked-only choice is switched, by SetMarkedOnly or a rebuild.
    void MarkedOnlySwitched(bool on);
    // After every rebuild: the records listed and the messages the listing
    // found on the server; fewer records than messages when the listing did
    // not get to the end.
    void ListingShown(int records, int messages);

protected:
    void OnItemChanged(int row) override;
    void OnColumnClick(int column) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Rebuild();
    // The rest of a rebuild once the rows are there: order, choice and the
    // current row (current: the row current before it, with carry).
    void FinishRebuild(const CCarryOver* carry, int current);
    // Appends the rows of the records a listing added since the last call.
    void ShowAddedRows();
    // Makes, for a slice of time, the texts of rows that have none yet and
    // what sorting and finding compare.
    void MakeTextsWhileIdle();
    // Hands the worker the fields of the rows after those given, as many as
    // it may hold, until the slice has run for sliceMs.
    void GiveRowsToWorker(const QElapsedTimer& slice, qint64 sliceMs);
    // Takes what the worker made into the rows' order, until the slice has
    // run for sliceMs; true when it had made something.
    bool TakeWorkersRows(const QElapsedTimer& slice, qint64 sliceMs);
    void TakeMadeRows(std::vector<CRowTextWorker::Made>& made, int count);
    // Takes everything the worker has made by now.
    void TakeEverythingMade();
    // Forgets what was given to the worker: the rows are made anew.
    void RestartWorker();
    // Whether SenderAddress of row's From is address (found by the worker,
    // or now).
    bool IsFromAddress(int row, const std::string& address) const;
    // The cell texts of row's record (the list's text source).
    void MakeRowTexts(int row, std::vector<QString>& cells) const;
    // The state image of row's mark.
    unsigned MarkStateOf(int row) const;
    // Widens the number and size columns to their widest values, with the
    // sizes of the rows from firstNewRow on taken into account.
    void FitColumnsToValues(int firstNewRow);
    // The row current after a rebuild: the message current before it (or
    // the next one still there) when the document carried the rows over,
    // else the first row shown; -1 for an empty list.
    int RowAfterRebuild(const CCarryOver* carry, int formerRow) const;
    // Makes the focused row the current one and announces it.
    void AnnounceFocusedRow();
    // The one question before a deletion; true when the user agreed.
    bool ConfirmDeletion();
    // Sets the record's mark and shows it; tells nobody.
    void SetRowMark(int row, bool marked);
    // Shows the mark of row's record.
    void ShowRowMark(int row);
    // Sets the mark of every row for which wanted is true, without
    // announcing rows, then shows how many are marked.
    template <typename Wanted>
    void MarkRowsWhere(Wanted wanted);
    void ShowMarkedCount();
    void ApplyRowChoice();
    // After the rows shown changed: the current row in view, or, when it
    // was hidden, the first row shown current instead.
    void AfterRowChoice();
    // The message the user is on: the row in the preview, else the focused row.
    int CurrentMessageRow() const;
    // Makes row the focused and only selected row, without announcing it.
    void RestoreCurrentRow(int row);
    std::optional<qint64> SortKey(int row, int column) const;
    void ApplySort();

    IUiServices& m_ui;
    CImageList m_StateImages;
    CMailSortFilter* m_pOrder;
    QMenu* m_pContextMenu = nullptr;
    int m_nCurrentRow = -1;
    int m_nSortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_nLargeKb = 1024;  // the size asked for last
    long m_nWidestKb = 0;   // the widest size of the rows, in KB
    QTimer* m_pTextMaker;   // MakeTextsWhileIdle, while rows lack texts
    int m_nTextsMadeTo = 0;  // rows before it have their texts
    std::unique_ptr<CRowTextWorker> m_pWorker;  // makes them beside the window
    int m_nGivenTo = 0;      // rows before it were given to the worker
    // Per row, its sender's address as the worker found it (none: not yet).
    std::vector<std::optional<std::string>> m_senderAddresses;
    CIdleDisposal m_disposal;  // addresses of rows gone, freed while idle
    bool m_bMarkedOnly = false;
    bool m_bAnnounceAfterUpdate = false;
};
