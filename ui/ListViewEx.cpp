/*
 * Gives a QTreeView the interface and look of a Win32 list control. Callers name rows by their
 * number in CListViewModel, while the view shows them through the proxy m_pOrder, which may
 * reorder or hide them; ViewIndex and RowOf translate between the two. Selection and focus live in
 * Qt's selection model, the other state bits in the row model, and GetItemState joins them.
 * Changes pass through NoteChanged and, inside a batch, wait for Flush to hand them to
 * OnItemChanged. In whole-row mode DrawItem paints a row itself, using the same margins that
 * FitColumnToText measures with.
 */
#include "ui/ListViewEx.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "ui/ListViewModel.h"

namespace {

// These two bits are never stored with a row: they are masked out on the way into the model and
// worked out from the selection model when read.
constexpr unsigned kSelectionBits = LVIS_SELECTED | LVIS_FOCUSED;
constexpr int kLabelMargin = 4;        // FitTextToWidth margin of column 0
constexpr int kLabelInset = 2;         // column 0 text starts and ends this far inside
constexpr int kCellMargin = 12;        // FitTextToWidth margin of the other columns
constexpr int kCellInset = 6;          // their texts start and end this far inside
constexpr int kMinimumRowHeight = 17;  // a 16-pixel state image and a spare line

// Rows as high as the font needs, and never lower than a state image.
class CRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A font 12 pixels high would give 16 and is raised to 17; one of 16 pixels gives 20.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(),
                     std::max(option.fontMetrics.height() + 4, kMinimumRowHeight));
    }
};

// The highlight of selected rows while the list has no focus: the
// highlight colour faded into the background, so that the text keeps the
// normal text colour and the row still reads as the chosen one.
QColor InactiveHighlight(const QPalette& colours) {
    const QColor highlight = colours.color(QPalette::Active, QPalette::Highlight);
    const QColor base = colours.color(QPalette::Active, QPalette::Base);
    // 35 parts of highlight to 65 of background, per channel: a highlight value of 0 on a
    // background of 255 becomes 165.
    auto mix = [](int a, int b) { return (a * 35 + b * 65) / 100; };
    return QColor(mix(highlight.red(), base.red()), mix(highlight.green(), base.green()),
                  mix(highlight.blue(), base.blue()));
}

}  // namespace

// ---------------------------------------------------------------------------
// CImageList

bool CImageList::Create(const QString& path, int width, int /*grow*/, QColor maskColour) {
    // Emptied before anything can fail, so that after a false return the list holds no images, not
    // the former ones.
    m_images.clear();
    QImage strip(path);
    if (strip.isNull() || width <= 0 || strip.width() < width) return false;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // The comparison leaves the alpha byte out, so a pixel matches by its colour alone; it is then
    // set to 0, which is fully transparent.
    const QRgb mask = maskColour.rgb();
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == (mask & 0x00FFFFFF)) line[x] = 0;
        }
    }
    // A remainder narrower than one image is dropped: a strip of 70 pixels at width 16 gives four
    // images and leaves 6 pixels unused.
    for (int x = 0; x + width <= strip.width(); x += width) {
        m_images.push_back(QPixmap::fromImage(strip.copy(x, 0, width, strip.height())));
    }
    return true;
}

QSize CImageList::GetImageSize() const {
    // The size of an empty list is the invalid QSize(), whose width is -1; SetImageList raises
    // that to 0.
    return m_images.empty() ? QSize() : m_images.front().size();
}

void CImageList::Draw(QPainter& painter, int index, QPoint topLeft) const {
    // An index outside the list draws nothing, so a row may carry a state number that has no
    // image.
    if (index < 0 || index >= GetImageCount()) return;
    painter.drawPixmap(topLeft, m_images[index]);
}

// ---------------------------------------------------------------------------
// Change batches: while one is open, changed rows are collected and reported
// together when the outermost batch closes.

class CListViewEx::ChangeBatch {
public:
    explicit ChangeBatch(CListViewEx& list) : m_list(list) { ++m_list.m_nBatchDepth; }
    ~ChangeBatch() {
        // Batches nest: a handler that opens another one inside the first just raises the depth,
        // and the report waits for the outermost to end.
        if (--m_list.m_nBatchDepth == 0) m_list.Flush();
    }
    // A copy would lower the depth a second time when destroyed.
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    CListViewEx& m_list;
};

// Runs handler with a batch open. The batch closes in a destructor, so the depth is also restored
// when handler throws.
template <typename Handler>
void CListViewEx::InBatch(Handler handler) {
    ChangeBatch batch(*this);
    handler();
}

// ---------------------------------------------------------------------------
// CListViewEx

CListViewEx::CListViewEx(QWidget* parent) : QTreeView(parent), m_pModel(new CListViewModel(this)) {
    // A pass-through proxy from the start, so that the row translation has one path whether or not
    // SetRowOrder is ever called. With the dynamic filter off it does not re-sort by itself when
    // data changes.
    auto* order = new QSortFilterProxyModel(this);
    order->setDynamicSortFilter(false);
    order->setSourceModel(m_pModel);
    m_pOrder = order;
    setModel(m_pOrder);
    setItemDelegate(new CRowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    // Lets the view measure one row and use its height for the rest, which long lists depend on;
    // the delegate gives the same height for each row.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    // Qt must not sort on a header click; the click is passed to OnColumnClick instead.
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);

    QHeaderView* columns = header();
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(columns, &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClick(column); });

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CListViewEx::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CListViewEx::OnCurrentChanged);

    m_crRowBack = palette().color(QPalette::Active, QPalette::Base);
}

CListViewEx::~CListViewEx() = default;

// Puts another proxy between the rows and the view, or a plain one for null. The list becomes the
// owner of order and disposes of the one before. Selection and focus do not survive, since
// setModel creates a new selection model; the switch is made quietly, so no row is reported as
// changed.
void CListViewEx::SetRowOrder(QAbstractProxyModel* order) {
    if (!order) {
        auto* plain = new QSortFilterProxyModel(this);
        plain->setDynamicSortFilter(false);
        order = plain;
    }
    order->setParent(this);
    order->setSourceModel(m_pModel);
    QAbstractProxyModel* previous = m_pOrder;
    QItemSelectionModel* previousSelection = selectionModel();
    // Cut off before the switch, so that the old selection model cannot report positions that no
    // longer fit m_pOrder.
    if (previousSelection) disconnect(previousSelection, nullptr, this, nullptr);
    m_pOrder = order;
    Quietly([&] { setModel(m_pOrder); });
    // setModel leaves the old selection model alive, so it has to be disposed of here.
    if (previousSelection) previousSelection->deleteLater();
    // The connections made in the constructor belonged to the old selection model and have to be
    // made again for the new one.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CListViewEx::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CListViewEx::OnCurrentChanged);
    // Last, when the view no longer refers to the old proxy.
    if (previous) previous->deleteLater();
}

// From a row number to the index in the view. Invalid for a number out of range and also for a row
// the proxy hides, so callers must test it even for an existing row.
QModelIndex CListViewEx::ViewIndex(int row, int column) const {
    if (!IsRow(row)) return {};
    return m_pOrder->mapFromSource(Model().index(row, column));
}

// The way back from a view index to a row number; -1 for an invalid index.
int CListViewEx::RowOf(const QModelIndex& viewIndex) const {
    if (!viewIndex.isValid()) return -1;
    return m_pOrder->mapToSource(viewIndex).row();
}

int CListViewEx::GetShownCount() const { return m_pOrder->rowCount(); }

bool CListViewEx::IsRowShown(int row) const { return ViewIndex(row).isValid(); }

// position counts the rows as shown from the top. If the proxy hides rows 0 and 1 and keeps the
// order, position 0 is row 2. A position past the end gives -1.
int CListViewEx::RowAtPosition(int position) const { return RowOf(m_pOrder->index(position, 0)); }

void CListViewEx::ScrollRowIntoView(int row) {
    const QModelIndex index = ViewIndex(row);
    if (index.isValid()) scrollTo(index);
}

void CListViewEx::SetShowSelectionAlways(bool on) {
    m_bShowSelectionAlways = on;
    viewport()->update();
}

// SetRedraw(false) opens a fill of the model and SetRedraw(true) ends it, so the calls belong in
// pairs around a large change.
void CListViewEx::SetRedraw(bool on) {
    if (on) {
        Model().EndFill();
    } else {
        Model().BeginFill();
    }
}

void CListViewEx::FitColumnToText(int column, const QString& text) {
    if (column < 0 || column >= GetColumnCount()) return;
    // The margins match those DrawItem passes on, so a text measured here is not shortened there.
    // In column 0 an 80-pixel text beside a 16-pixel image needs 80 + 4 + 16 = 100, which leaves a
    // label of 84, exactly the text and its margin.
    const int margin = column == 0 ? kLabelMargin + m_nStateImageWidth : kCellMargin;
    const int needed = fontMetrics().horizontalAdvance(text) + margin;
    // Widens but never narrows, so calling it for each text in turn ends at the widest one.
    if (header()->sectionSize(column) < needed) header()->resizeSection(column, needed);
}

void CListViewEx::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // Only the vertical position follows the current row.
    const int sideways = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(sideways);
}

// Returns whether the mode changed, not the mode itself.
bool CListViewEx::SetWholeRow(bool on) {
    if (m_bWholeRow == on) return false;
    m_bWholeRow = on;
    viewport()->update();
    return true;
}

void CListViewEx::DeleteAllItems() {
    Quietly([&] { Model().RemoveAllRows(); });
    // Rows noted earlier in an open batch are gone now; left in place, their numbers would be
    // reported against rows added later.
    m_pendingRows.clear();
    m_pendingMarks.clear();
}

// Inserts a row and returns the number the model gave it, which is the one to use afterwards.
// Selection and focus can be set only once the row exists, so SetRowState follows the insertion;
// both happen quietly, without a call to OnItemChanged.
int CListViewEx::InsertItem(int row, const QString& text, unsigned state, unsigned mask) {
    Quietly([&] {
        row = Model().InsertRow(row, text, state & mask & ~kSelectionBits);
        if (mask & kSelectionBits) SetRowState(row, state, mask & kSelectionBits);
    });
    if (row < static_cast<int>(m_pendingMarks.size())) {
        m_pendingMarks.insert(m_pendingMarks.begin() + row, false);
    }
    return row;
}

void CListViewEx::SetItemTextSource(ItemTextSource source) {
    Model().SetTextSource(std::move(source));
}

// Adds count rows at the end with no texts of their own passed in. Without stateOf their state is
// 0, and any selection or focus bits it returns are dropped.
void CListViewEx::AppendItems(int count, const std::function<unsigned(int row)>& stateOf) {
    Quietly([&] {
        Model().AppendRows(count, [&](int row) {
            return stateOf ? stateOf(row) & ~kSelectionBits : 0u;
        });
    });
}

bool CListViewEx::HasItemTexts(int row) const { return Model().HasTexts(row); }

bool CListViewEx::SetItemText(int row, int column, const QString& text) {
    return Model().SetText(row, column, text);
}

QString CListViewEx::GetItemText(int row, int column) const { return Model().Text(row, column); }

// Row -1 stands for each row of the list; any other number out of range changes nothing and
// returns false.
bool CListViewEx::SetItemState(int row, unsigned state, unsigned mask) {
    if (row != -1 && !IsRow(row)) return false;
    InBatch([&] {
        if (row != -1) {
            SetRowState(row, state, mask);
            return;
        }
        if (mask == LVIS_SELECTED) {
            // Every row shown at once, as the selection model keeps it: one
            // range, not a row at a time.
            if (!(state & LVIS_SELECTED)) {
                // Clears the selection but leaves the focused row as it is.
                selectionModel()->clearSelection();
            } else if (GetShownCount() > 0) {
                selectionModel()->select(
                    QItemSelection(m_pOrder->index(0, 0), m_pOrder->index(GetShownCount() - 1, 0)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            return;
        }
        // Goes by row numbers, so state bits such as the image also reach rows that are hidden at
        // the moment.
        for (int r = 0; r < GetItemCount(); ++r) SetRowState(r, state, mask);
    });
    return true;
}

// Sets the bits named in mask to their values in state. Bits stored in the model are reported by
// NoteChanged here; selection and focus are reported by the signals their change sets off. What
// already has the wanted value is left alone and causes no report.
void CListViewEx::SetRowState(int row, unsigned state, unsigned mask) {
    const unsigned ownMask = mask & ~kSelectionBits;
    if (ownMask) {
        const unsigned old = Model().StateBits(row);
        // Bits outside the mask survive: with old 0x1000, mask 0xF000 and state 0x2000 the result
        // is 0x2000.
        const unsigned bits = (old & ~ownMask) | (state & ownMask);
        if (bits != old) {
            Model().SetStateBits(row, bits);
            NoteChanged(row);
        }
    }
    if (!(mask & kSelectionBits)) return;
    const QModelIndex index = ViewIndex(row);
    if (!index.isValid()) return;  // a hidden row is neither selected nor focused
    if (mask & LVIS_SELECTED) {
        const bool select = (state & LVIS_SELECTED) != 0;
        if (selectionModel()->isSelected(index) != select) {
            selectionModel()->select(
                index, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                           QItemSelectionModel::Rows);
        }
    }
    if (mask & LVIS_FOCUSED) {
        const bool focus = (state & LVIS_FOCUSED) != 0;
        const bool isCurrent = RowOf(currentIndex()) == row;
        if (focus && !isCurrent) {
            // NoUpdate moves the focus without touching the selection, so the two bits can be set
            // independently.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        } else if (!focus && isCurrent) {
            // An invalid index takes the focus away without giving it to another row.
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }
}

unsigned CListViewEx::GetItemState(int row, unsigned mask) const {
    if (!IsRow(row)) return 0;
    unsigned bits = Model().StateBits(row) & ~kSelectionBits;
    const QModelIndex index = ViewIndex(row);
    // For a hidden row both bits stay 0, in line with SetRowState, which ignores them for such a
    // row.
    if (index.isValid()) {
        if (selectionModel()->isSelected(index)) bits |= LVIS_SELECTED;
        if (RowOf(currentIndex()) == row) bits |= LVIS_FOCUSED;
    }
    return bits & mask;
}

int CListViewEx::GetItemCount() const { return Model().RowCount(); }

// Finds the next row after from that has all the wanted bits, or -1. Passing -1 starts at row 0,
// and passing each result back in visits the matches in row number order, which can differ from
// the order on screen. Without a selection or focus flag, any next row matches.
int CListViewEx::GetNextItem(int from, unsigned flags) const {
    const unsigned wanted = flags & kSelectionBits;
    for (int row = std::max(from + 1, 0); row < GetItemCount(); ++row) {
        if ((GetItemState(row, wanted) & wanted) == wanted) return row;
    }
    return -1;
}

int CListViewEx::GetSelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows(0).size());
}

// A point to the right of the last column still hits its row, thanks to OntoColumns; a point on no
// row gives -1.
int CListViewEx::HitTest(QPoint point) const { return RowOf(indexAt(OntoColumns(point))); }

QRect CListViewEx::GetItemRect(int row, int column) const {
    const QModelIndex index = ViewIndex(row, column);
    return index.isValid() ? visualRect(index) : QRect();
}

int CListViewEx::InsertColumn(int column, int format, int width, const QString& headerText) {
    column = Model().InsertColumn(column, format, headerText);
    // The header has a section for the column only after the model has announced it, so the width
    // is set second.
    header()->resizeSection(column, width);
    return column;
}

int CListViewEx::GetColumnCount() const { return Model().ColumnCount(); }

// Keeps the pointer without copying the list, so the list must outlive its use here. Returns the
// one set before, and null for a type other than LVSIL_STATE, which is ignored.
const CImageList* CListViewEx::SetImageList(const CImageList* list, int type) {
    if (type != LVSIL_STATE) return nullptr;
    const CImageList* previous = m_pStateImages;
    m_pStateImages = list;
    m_nStateImageWidth = list ? std::max(0, list->GetImageSize().width()) : 0;
    viewport()->update();
    return previous;
}

const CImageList* CListViewEx::GetImageList(int type) const {
    return type == LVSIL_STATE ? m_pStateImages : nullptr;
}

// Returns text unchanged if it fits into width with margin, otherwise a shorter beginning with
// three dots. shortened may be null; when given, it is set in either case.
QString CListViewEx::FitTextToWidth(const QFontMetrics& metrics, const QString& text, int width,
                                    int margin, bool* shortened) {
    if (shortened) *shortened = false;
    if (text.isEmpty() || metrics.horizontalAdvance(text) + margin <= width) return text;
    if (shortened) *shortened = true;

    // Prefixes end only where a character ends (a surrogate pair or a
    // character with its combining marks stays whole).
    std::vector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        ends.push_back(static_cast<int>(end));
    }
    // Makes sure that the last entry is the whole text and that ends[0] exists for the fallback
    // below.
    if (ends.empty() || ends.back() != text.size()) ends.push_back(static_cast<int>(text.size()));

    // The longest prefix shorter than the text that fits with the dots (a
    // prefix is never narrower than a shorter one); the first character
    // when none does.
    const QString dots = QStringLiteral("...");
    // Example: "abcdef" at 10 pixels a letter, dots of 12, margin 4 and width 50 leave room for
    // 34. The search starts with low 0 and high 5; 3 letters (30) fit, so low is 3; 5 letters and
    // then 4 are too wide, so high ends at 3. ends[2] is 3, and the result is "abc...".
    const int room = width - margin - metrics.horizontalAdvance(dots);
    int low = 0;                                   // ends[low - 1] fits
    int high = static_cast<int>(ends.size()) - 1;  // candidates: ends[0 .. size - 2]
    while (low < high) {
        const int middle = (low + high) / 2;
        if (metrics.horizontalAdvance(text.left(ends[middle])) <= room) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // With low still 0 not even one character fits; the first is shown all the same, so the result
    // may be wider than the cell.
    const int length = low > 0 ? ends[low - 1] : ends[0];
    return text.left(length) + dots;
}

// Repaints the bands of the selected and focused rows in view, for a change of focus that alters
// just their colours. The walk goes by position on screen and stops below the viewport, so its
// cost does not grow with the length of the list.
void CListViewEx::InvalidateHighlightedRows() {
    if (GetItemCount() == 0) return;
    QRegion region;
    // indexAt gives row -1 where there is no row; the walk then starts at the first position.
    const int first = std::max(0, indexAt(QPoint(0, 0)).row());
    for (int position = first; position < GetShownCount(); ++position) {
        const QModelIndex index = m_pOrder->index(position, 0);
        const QRect rowRect = visualRect(index);
        if (rowRect.top() > viewport()->height()) break;
        if (GetItemState(RowOf(index), kSelectionBits)) region += BandRect(rowRect);
    }
    if (region.isEmpty()) return;
    if (viewport()->isVisible()) {
        viewport()->repaint(region);
    } else {
        viewport()->update(region);
    }
}

// Called once for each row whose state, selection or focus has changed: at once outside a batch,
// from Flush inside one. It does nothing here.
void CListViewEx::OnItemChanged(int /*row*/) {}

void CListViewEx::OnColumnClick(int /*column*/) {}

int CListViewEx::LabelLeft(const QRect& rowRect) const {
    return rowRect.left() + m_nStateImageWidth;
}

// The highlighted part of a row: from behind the state image to the end of the columns or of the
// viewport, whichever is further right. With a 16-pixel image and no sideways scroll, columns 300
// wide in a viewport of 400 give 16 to 399, and columns 500 wide give 16 to 499.
QRect CListViewEx::BandRect(const QRect& rowRect) const {
    QRect band(rowRect);
    band.setLeft(LabelLeft(rowRect));
    band.setRight(header()->sectionViewportPosition(0) + header()->length() - 1);
    if (band.right() < viewport()->width() - 1) {
        band.setRight(viewport()->width() - 1);
    }
    return band;
}

void CListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    if (!m_bWholeRow) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // Starts where column 0 starts, which is left of the viewport when the list is scrolled
    // sideways, so the cells move along with the header.
    const QRect rowRect(header()->sectionViewportPosition(0), option.rect.top(), header()->length(),
                        option.rect.height());
    DrawItem(*painter, RowOf(index), rowRect);
}

// Paints row n, a row number and not a position, from back to front: background, band, state
// image, texts, focus frame. The band follows the list's focus, so whoever changes the focus must
// have the highlighted rows repainted, as focusInEvent and focusOutEvent do.
void CListViewEx::DrawItem(QPainter& painter, int n, const QRect& rect) const {
    const bool listHasFocus = hasFocus();
    const unsigned state = GetItemState(n, ~0u);
    const bool highlighted = (state & LVIS_SELECTED) && listHasFocus;
    const bool paleHighlight = (state & LVIS_SELECTED) && !listHasFocus && m_bShowSelectionAlways;
    const QRect band = BandRect(rect);
    const QPalette& colours = palette();

    painter.save();
    // The whole line first, as the window background would be.
    painter.fillRect(
        QRect(0, rect.top(), std::max(viewport()->width(), rect.right() + 1), rect.height()),
        m_crRowBack);
    if (highlighted) {
        painter.fillRect(band, colours.color(QPalette::Active, QPalette::Highlight));
        painter.setPen(colours.color(QPalette::Active, QPalette::HighlightedText));
    } else if (paleHighlight) {
        painter.fillRect(band, InactiveHighlight(colours));
        painter.setPen(colours.color(QPalette::Active, QPalette::Text));
    } else {
        painter.setPen(colours.color(QPalette::Active, QPalette::Text));
    }
    painter.setFont(font());

    // The image number sits above bit 12 and counts from 1: 0x2000 gives 2, which is image 1 of
    // the list, and 0 means no image.
    const unsigned image = (state & LVIS_STATEIMAGEMASK) >> 12;
    if (image != 0 && m_pStateImages) {
        m_pStateImages->Draw(painter, static_cast<int>(image) - 1, rect.topLeft());
    }

    // Column 0: after the state image, up to where column 1 begins.
    int right = rect.left() + header()->sectionSize(0);
    const QRect label(LabelLeft(rect), rect.top(), right - LabelLeft(rect), rect.height());
    DrawCell(painter, label, Model().Text(n, 0), kLabelMargin, LVCFMT_LEFT, kLabelInset);

    for (int column = 1; column < Model().ColumnCount(); ++column) {
        const int width = header()->sectionSize(column);
        const QRect cell(right, rect.top(), width, rect.height());
        // Moved on before the test for an empty text, so that an empty cell still takes up its
        // width.
        right += width;
        const QString& text = Model().Text(n, column);
        if (text.isEmpty()) continue;
        DrawCell(painter, cell, text, kCellMargin, Model().GetColumn(column)->format, kCellInset);
    }

    if ((state & LVIS_FOCUSED) && listHasFocus) {
        QPen dotted(painter.pen().color(), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // One pixel less each way, because drawRect with a one-pixel pen reaches one pixel beyond
        // the rectangle's width and height.
        painter.drawRect(band.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

// Draws text shortened to cell (less margin), inset pixels in from both
// sides; a shortened text is always left-aligned.
void CListViewEx::DrawCell(QPainter& painter, const QRect& cell, const QString& text, int margin,
                           int format, int inset) const {
    if (text.isEmpty()) return;
    bool shortened = false;
    const QString shown = FitTextToWidth(fontMetrics(), text, cell.width(), margin, &shortened);
    Qt::Alignment alignment = Qt::AlignLeft;
    // Right and centred apply to a complete text only; a shortened one keeps its beginning at the
    // left edge.
    if (!shortened && (format & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT) alignment = Qt::AlignRight;
    if (!shortened && (format & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER) {
        alignment = Qt::AlignHCenter;
    }
    const QRect area = cell.adjusted(inset, 0, -inset, 0);
    // Isolated: text of either direction in one cell lays out by itself.
    static const QString kIsolate(QChar(0x2068));
    // The two marks are added after FitTextToWidth has measured the text, so they play no part in
    // the fitting.
    static const QString kPopIsolate(QChar(0x2069));
    painter.drawText(
        area,
        static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip),
        kIsolate + shown + kPopIsolate);
}

// Moves a point from the empty space right of the columns onto their last pixel, because the item
// view finds no row out there although the band is painted that far. With columns ending at 300, x
// 350 becomes 299. Other points come back unchanged.
QPoint CListViewEx::OntoColumns(QPoint point) const {
    if (Model().ColumnCount() == 0) return point;
    const int right = header()->sectionViewportPosition(0) + header()->length();
    if (point.x() >= right && right > 0) point.setX(right - 1);
    return point;
}

void CListViewEx::keyPressEvent(QKeyEvent* event) {
    // Plain Space reaches the list only when no shortcut of the window took
    // it; the item view would select the focused row with it.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Ignored, not swallowed: Qt offers the key to the parent widget next.
        event->ignore();
        return;
    }
    // Left and Right would scroll the list sideways; only the scroll bar does.
    const int sideways = horizontalScrollBar()->value();
    // One key can move the focus and change the selection, which are two signals; the batch
    // reports each row concerned once.
    InBatch([&] { QTreeView::keyPressEvent(event); });
    horizontalScrollBar()->setValue(sideways);
}

// Passes a mouse event to the base handler inside a batch, with its position moved onto the
// columns. That makes a press, a drag or a double click in the empty space at the right act on the
// row beside it.
template <typename Handler>
void CListViewEx::ForwardMouse(QMouseEvent* event, Handler handler) {
    const QPoint point = event->position().toPoint();
    const QPoint onColumns = OntoColumns(point);
    if (onColumns == point) {
        InBatch([&] { handler(event); });
        return;
    }
    // Only the local position differs. The scene and global positions stay true to the pointer.
    QMouseEvent moved(event->type(), onColumns, event->scenePosition(), event->globalPosition(),
                      event->button(), event->buttons(), event->modifiers(),
                      event->pointingDevice());
    moved.setTimestamp(event->timestamp());
    InBatch([&] { handler(&moved); });
    // The base handler accepted or ignored the copy, so its answer has to be carried back to the
    // event Qt looks at.
    event->setAccepted(moved.isAccepted());
}

void CListViewEx::mousePressEvent(QMouseEvent* event) {
    ForwardMouse(event, [this](QMouseEvent* e) { QTreeView::mousePressEvent(e); });
}

void CListViewEx::mouseMoveEvent(QMouseEvent* event) {
    ForwardMouse(event, [this](QMouseEvent* e) { QTreeView::mouseMoveEvent(e); });
}

void CListViewEx::mouseReleaseEvent(QMouseEvent* event) {
    ForwardMouse(event, [this](QMouseEvent* e) { QTreeView::mouseReleaseEvent(e); });
}

void CListViewEx::mouseDoubleClickEvent(QMouseEvent* event) {
    ForwardMouse(event, [this](QMouseEvent* e) { QTreeView::mouseDoubleClickEvent(e); });
}

void CListViewEx::focusInEvent(QFocusEvent* event) {
    // Not the item view's own handling: it would make the first row the
    // focused one whenever the list gains the focus without one.
    QAbstractScrollArea::focusInEvent(event);
    // In whole-row mode just the bands and the focus frame depend on the focus; otherwise the base
    // class paints the rows, and the whole viewport is refreshed.
    if (m_bWholeRow) {
        InvalidateHighlightedRows();
    } else {
        viewport()->update();
    }
}

void CListViewEx::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    QWidget* other = QApplication::focusWidget();
    // Focus that went to a child widget of the list counts as not having left it, so the bands are
    // not repainted from here.
    if (other && isAncestorOf(other)) return;
    if (m_bWholeRow) InvalidateHighlightedRows();
}

void CListViewEx::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    // The viewport has its new size already; the rows have not moved.
    const QRect focused = visualRect(currentIndex());
    // The viewport's height before the change: now 150 after shrinking from 200 gives 150 + 200 -
    // 150 = 200. A focused row at 170 to 186 was in view and would now be cut off, so it is
    // scrolled back in. One that was already out of view is left there.
    const int oldHeight = viewport()->height() + event->oldSize().height() - event->size().height();
    if (focused.isValid() && event->oldSize().isValid() && focused.top() >= 0 &&
        focused.bottom() < oldHeight && focused.bottom() >= viewport()->height()) {
        scrollTo(currentIndex());
    }
    // Bands reach the right edge: repaint them all at their new width.
    if (m_bWholeRow) viewport()->update();
}

// Reports a changed row, or notes it while a batch is open. m_pendingMarks holds one flag per row,
// so a row noted twice is found at once without searching m_pendingRows and is reported a single
// time.
void CListViewEx::NoteChanged(int row) {
    if (m_bQuiet || row < 0) return;
    if (m_nBatchDepth == 0) {
        OnItemChanged(row);
        return;
    }
    if (row >= static_cast<int>(m_pendingMarks.size())) m_pendingMarks.resize(row + 1, false);
    if (m_pendingMarks[row]) return;
    m_pendingMarks[row] = true;
    m_pendingRows.push_back(row);
}

void CListViewEx::OnSelectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected) {
    if (m_bQuiet) return;
    InBatch([&] {
        for (const QItemSelection* ranges : {&deselected, &selected}) {
            for (const QItemSelectionRange& range : *ranges) {
                for (int position = range.top(); position <= range.bottom(); ++position) {
                    // The ranges hold positions on screen, while changes are noted by row number.
                    NoteChanged(RowOf(m_pOrder->index(position, 0, range.parent())));
                }
            }
        }
    });
}

void CListViewEx::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (m_bQuiet) return;
    InBatch([&] {
        // Either index may be invalid: previous when no row had the focus before, current when the
        // focus was taken away.
        if (previous.isValid()) NoteChanged(RowOf(previous));
        if (current.isValid()) NoteChanged(RowOf(current));
    });
}

// Reports the rows of a finished batch in a fixed order: those not selected, then the selected
// ones, and the focused row last. If rows 7, 5 and 3 were noted, with 7 focused and 5 selected,
// the calls come for 3, 5 and 7. A receiver that keeps the latest call thus ends on the focused
// row, if it changed.
void CListViewEx::Flush() {
    if (m_pendingRows.empty()) return;
    std::vector<int> rows;
    // Taken out before the first call, so that changes made by OnItemChanged are collected afresh
    // and do not disturb this loop.
    rows.swap(m_pendingRows);
    m_pendingMarks.clear();

    const int focused = RowOf(currentIndex());
    std::vector<int> ordered;
    ordered.reserve(rows.size());
    for (int row : rows) {
        if (row != focused && !GetItemState(row, LVIS_SELECTED)) ordered.push_back(row);
    }
    for (int row : rows) {
        if (row != focused && GetItemState(row, LVIS_SELECTED)) ordered.push_back(row);
    }
    // Without a focused row focused is -1, which is never among the rows, as NoteChanged turns
    // negative numbers away.
    if (std::find(rows.begin(), rows.end(), focused) != rows.end()) ordered.push_back(focused);
    for (int row : ordered) {
        // Checked again for each call, since an earlier one may have removed rows.
        if (IsRow(row)) OnItemChanged(row);
    }
}
