// The message list: the upper pane of the main window, one row per record of
// the document's table, in table order (never sorted; header clicks do
// nothing).
//
// The delete marks live in the rows, as state images (1 unmarked, 2 marked),
// until the delete-marked command hands them to the document. The row that
// becomes current (through any change of a row's selection, focus or state
// image) is announced to the other views with hint row + 1, so the preview
// shows it.
//
// Keys: plain Space is the window's shortcut for the toggle command
// (ID_EDIT_TOGGLE_MARK), and Tab its shortcut for moving to the other pane;
// the view handles neither itself. Arrow, page, Home and End keys, with
// Shift and Ctrl, move and extend the selection as in any list.
#pragma once

#include <string>

#include "fw/Document.h"
#include "fw/UiServices.h"
#include "ui/ListViewEx.h"

class CMailHeader;
class CSpoolixDoc;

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
    // Hint -1 changes nothing; every other hint rebuilds all rows unmarked.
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

    int GetMarkedCount() const { return m_nMarkedCount; }
    int GetCurrentRow() const { return m_nCurrentRow; }

protected:
    void OnItemChanged(int row) override;
    void OnColumnClick(int column) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Rebuild();
    void FillRow(int row, const CMailHeader& record);

    IUiServices& m_ui;
    CImageList m_StateImages;
    int m_nMarkedCount = 0;
    int m_nCurrentRow = -1;
};
