// The full-row list control: a report-style list (one row per item, cells
// under column headers) that draws its rows itself so that the highlight of
// a selected row covers every column and reaches the right edge of the
// window, and that shortens cell texts that do not fit with "...".
//
// Rows carry state bits like a list control item: LVIS_FOCUSED,
// LVIS_SELECTED and a state image number in bits 12 to 15. Every change of a
// row's selection, focus or state image, also one the program makes itself,
// is reported through OnItemChanged with the row's index. Changes that one
// mouse press or key press makes are reported when the control's own
// handling of it ends, each row once: first the rows that are now neither
// selected nor focused, then the selected ones, last the row that has the
// focus now. Insertions and deleting all rows are not changes
// of state and are not reported.
//
// Rows are addressed by their index in the list (the order they were
// inserted in), whatever order they are shown in: the rows pass through a
// sort and filter model (SetRowOrder) that may show them sorted or hide
// some. A hidden row cannot be selected or focused.
//
// Rows are highlighted, and the focus rectangle drawn, only while the list
// has the keyboard focus; with SetShowSelectionAlways, selected rows keep a
// paler highlight while it has not. Clicks on the column headers do nothing
// but call OnColumnClick. Plain Space is left to the window's shortcuts (the
// control neither selects nor toggles anything with it); Tab moves the focus
// on. Clicks and keys never scroll the list sideways: only the scroll bar
// does. The focused row, when it is in view, stays in view when the list
// gets lower (a bar opening above it).
#pragma once

#include <QColor>
#include <QPixmap>
#include <QAbstractProxyModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTreeView>
#include <functional>
#include <vector>

class CListViewModel;
class QFontMetrics;

// Item state bits.
enum : unsigned {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
    LVIS_STATEIMAGEMASK = 0xF000,
};
// State bits that hold state image number i (1 and up; 0 = no image).
constexpr unsigned INDEXTOSTATEIMAGEMASK(unsigned i) { return i << 12; }

// What GetNextItem looks for.
enum : unsigned {
    LVNI_ALL = 0x0000,
    LVNI_FOCUSED = 0x0001,
    LVNI_SELECTED = 0x0002,
};

// Column formats.
enum : int {
    LVCFMT_LEFT = 0x0000,
    LVCFMT_RIGHT = 0x0001,
    LVCFMT_CENTER = 0x0002,
    LVCFMT_JUSTIFYMASK = 0x0003,
};

// Image list kinds; the control uses the state image list only.
enum : int { LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2 };

// A row of equally wide images cut from one bitmap, with one colour that
// shows as transparent.
class CImageList {
public:
    // Cuts the bitmap at path (a file or a Qt resource) into images of width
    // pixels; pixels of maskColour become transparent. grow is kept for the
    // list control's interface and not needed. False when the bitmap cannot
    // be read or is narrower than one image; the list is then empty.
    bool Create(const QString& path, int width, int grow, QColor maskColour);
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // The size of one image; empty for an empty list.
    QSize GetImageSize() const;
    // Draws image index with its top-left corner at topLeft; nothing for an
    // index outside the list.
    void Draw(QPainter& painter, int index, QPoint topLeft) const;

private:
    std::vector<QPixmap> m_images;
};

class CListViewEx : public QTreeView {
    Q_OBJECT

public:
    explicit CListViewEx(QWidget* parent = nullptr);
    ~CListViewEx() override;

    // Full-row highlighting (the control draws its rows itself); off at
    // construction. Returns whether the setting changed.
    bool SetWholeRow(bool on);
    bool IsWholeRow() const { return m_bWholeRow; }
    // Selected rows keep an inactive highlight while the list has no focus.
    void SetShowSelectionAlways(bool on);

    // The model that decides the order rows are shown in and which are
    // shown; the control takes ownership. Null restores the plain order.
    void SetRowOrder(QAbstractProxyModel* order);
    QAbstractProxyModel* RowOrder() const { return m_pOrder; }
    // Rows shown now (those the row order does not hide).
    int GetShownCount() const;
    bool IsRowShown(int row) const;
    // The row shown at position (from the top), or -1.
    int RowAtPosition(int position) const;
    // Scrolls the list so that row is visible, without scrolling sideways.
    void ScrollRowIntoView(int row);

    // Suspends the row-by-row updates of the views while many rows are
    // inserted and filled; SetRedraw(true) shows them all at once.
    void SetRedraw(bool on);
    // Widens column (never narrows it) so that text fits into it whole.
    void FitColumnToText(int column, const QString& text);

    // Rows.
    void DeleteAllItems();
    // Inserts a row before row (appends when row is past the end) with its
    // column-0 text and the state bits of state under mask; returns its index.
    int InsertItem(int row, const QString& text, unsigned state = 0, unsigned mask = 0);
    // Rows whose texts the owner makes only when they are first needed (a
    // paint, a tool tip, a sort or a find): source fills every cell of a
    // row, one empty text per column. Set it before rows are appended.
    using ItemTextSource = std::function<void(int row, std::vector<QString>& cells)>;
    void SetItemTextSource(ItemTextSource source);
    // Appends count such rows, row k with the state bits stateOf(k) (a
    // state image; never selected or focused); nothing is reported.
    void AppendItems(int count, const std::function<unsigned(int row)>& stateOf);
    // Whether the texts of row have been made yet.
    bool HasItemTexts(int row) const;
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    // Sets the bits of state under mask (LVIS_SELECTED, LVIS_FOCUSED,
    // LVIS_STATEIMAGEMASK); row -1 means every row. False for a row that does
    // not exist.
    bool SetItemState(int row, unsigned state, unsigned mask);
    unsigned GetItemState(int row, unsigned mask) const;
    int GetItemCount() const;
    // The first row after from (from -1: from the first row) that has every
    // state of flags (LVNI_ALL: any row); -1 when there is none.
    int GetNextItem(int from, unsigned flags) const;
    int GetSelectedCount() const;
    // The row with the focus (the current row of the item view), or -1.
    int GetFocusedRow() const { return RowOf(currentIndex()); }
    // The row under point (viewport coordinates), or -1.
    int HitTest(QPoint point) const;
    // The rectangle of row's cell in column (viewport coordinates); empty
    // for a hidden row.
    QRect GetItemRect(int row, int column = 0) const;

    // Columns.
    int InsertColumn(int column, int format, int width, const QString& header);
    int GetColumnCount() const;

    // The state image list; the control does not own it. Image k - 1 is
    // drawn for state image number k.
    const CImageList* SetImageList(const CImageList* list, int type);
    const CImageList* GetImageList(int type) const;

    // text, or a shortened copy ending in "..." when text plus margin is
    // wider than width (measured with metrics): the longest prefix of whole
    // characters that fits with the dots and the margin, or the first
    // character when none does. shortened (if given) tells which.
    static QString FitTextToWidth(const QFontMetrics& metrics, const QString& text, int width,
                                  int margin, bool* shortened = nullptr);

    // Repaints the focused row and the selected rows at once.
    void InvalidateHighlightedRows();

protected:
    // Called for every change of a row's selection, focus or state image.
    virtual void OnItemChanged(int row);
    // Runs change without reporting the changes of row state it makes.
    template <typename Change>
    void Quietly(Change change) {
        const bool was = m_bQuiet;
        m_bQuiet = true;
        change();
        m_bQuiet = was;
    }
    // Called for a click on a column header.
    virtual void OnColumnClick(int column);

    // Draws row n in rect (the row's rectangle in the viewport).
    virtual void DrawItem(QPainter& painter, int n, const QRect& rect) const;

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    CListViewModel& Model() const { return *m_pModel; }

private:
    class ChangeBatch;

    bool IsRow(int row) const { return row >= 0 && row < GetItemCount(); }
    // The shown index of a cell of row (invalid when the row is hidden),
    // and the row of a shown index (-1 for none).
    QModelIndex ViewIndex(int row, int column = 0) const;
    int RowOf(const QModelIndex& viewIndex) const;
    void SetRowState(int row, unsigned state, unsigned mask);
    // The band of a row: from the left of column 0's label to the right edge
    // of the last column, or of the window when that is further right.
    QRect BandRect(const QRect& rowRect) const;
    // Where column 0's text area starts (right of the state image).
    int LabelLeft(const QRect& rowRect) const;
    void DrawCell(QPainter& painter, const QRect& cell, const QString& text, int margin, int format,
                  int inset) const;
    // Maps a point right of the last column onto the last column, so that
    // the whole band of a row takes clicks.
    QPoint OntoColumns(QPoint point) const;
    template <typename Handler>
    void InBatch(Handler handler);
    // The item view's own handling of a mouse event, as one batch, with the
    // point moved onto the columns.
    template <typename Handler>
    void ForwardMouse(QMouseEvent* event, Handler handler);

    void NoteChanged(int row);
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    void Flush();

    CListViewModel* m_pModel;
    QAbstractProxyModel* m_pOrder = nullptr;
    bool m_bWholeRow = false;
    bool m_bShowSelectionAlways = false;
    int m_nStateImageWidth = 0;
    QColor m_crRowBack;
    const CImageList* m_pStateImages = nullptr;

    // Changes waiting to be reported (while a batch is open).
    int m_nBatchDepth = 0;
    bool m_bQuiet = false;  // inserting or deleting rows: nothing is reported
    std::vector<int> m_pendingRows;
    std::vector<bool> m_pendingMarks;
};
