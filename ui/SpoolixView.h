// The message list: the upper pane of the main window, one row per record of
// the document's table. Row i always stands for record i, whatever order
// the rows are shown in: a click on a column header sorts by that column
// (ascending, a second click descending), and the find text shows only the
// rows whose sender or subject contain it. Marks, selection and the preview
// belong to the messages, not to the positions of the rows.
//
// The delete marks are the document's: a row shows its record's mark as its
// state image (1 unmarked, 2 marked) and in the 削除 column, and marking or
// unmarking a row sets the record's mark, so that the rows show exactly
// what a deletion acts on. The row that
// becomes current (through any change of a row's selection, focus or state
// image) is announced to the other views with hint row + 1, so the preview
// shows it. Commands that mark many rows at once announce nothing and leave
// the preview as it is.
//
// A rebuild starts in number order and shows the records' marks. After a
// pass the document tells where the messages went (CCarryOver): the message
// that was current is current again, and after a fresh listing the sort
// order stays.
//
// Keys: plain Space is the window's shortcut for the toggle command
// (ID_EDIT_TOGGLE_MARK), and Tab its shortcut for moving to the other pane;
// the view handles neither itself. Delete runs the delete-marked command.
// Arrow, page, Home and End keys, with Shift and Ctrl, move and extend the
// selection as in any list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "ui/ListViewEx.h"

class CMailHeader;
class CMailSortFilter;
class CSpoolixDoc;
class QMenu;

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
    // Hint -1 changes nothing; every other hint rebuilds all rows.
    void OnUpdate(CView* sender, long hint, void* hintObject) override;

    // Announces row to the other views when it is not the current row, and
    // shows how to mark in the status line.
    void SelectRow(int row);
    // Swaps the delete mark of row.
    void ToggleRowMark(int row);

    // Commands.
    void OnToggleMark();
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
    int SortColumn() const { return m_nSortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }
    // Shows only the rows whose sender or subject contain text (all rows for
    // an empty text). Marks of hidden rows do not change; hidden rows are
    // no longer selected.
    void SetFindText(const QString& text);
    QString FindText() const;

    // The menu shown on a right click or the menu key; not owned.
    void SetContextMenu(QMenu* menu) { m_pContextMenu = menu; }

    int GetMarkedCount() const;
    int GetCurrentRow() const { return m_nCurrentRow; }
    bool IsMarked(int row) const;

signals:
    // The rows shown and all rows, after every rebuild and find.
    void ShownCountChanged(int shown, int total);

protected:
    void OnItemChanged(int row) override;
    void OnColumnClick(int column) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Rebuild();
    void FillRow(int row, const CMailHeader& record);
    // Sets the record's mark and shows it.
    void SetRowMark(int row, bool marked);
    // Shows the mark of row's record.
    void ShowRowMark(int row);
    // Sets the mark of every row for which wanted is true, without
    // announcing rows, then shows how many are marked.
    template <typename Wanted>
    void MarkRowsWhere(Wanted wanted);
    void ShowMarkedCount();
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
};
