/*
 * Holds the rows, cell texts, state bits and columns behind the list control and serves them to
 * Qt's views as a flat table. Rows can be appended with no texts; Cells fills such a row through
 * the text source when one of its texts is first read or set. Changes to rows are announced to the
 * views one by one, except between BeginFill and EndFill, where a single model reset covers them
 * all.
 */
#include "ui/ListViewModel.h"

#include <QStringList>
#include <algorithm>

#include "ui/ListViewEx.h"

namespace {

// Bits outside the justify mask are ignored, and a masked value of 3, which is neither right nor
// centre, falls back to left.
Qt::Alignment AlignmentOf(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
        case LVCFMT_RIGHT:
            return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Text returns a reference, so the text for a missing cell has to outlive the call.
const QString kNoText;

}  // namespace

CListViewModel::CListViewModel(QObject* parent) : QAbstractTableModel(parent), m_disposal(this) {}

int CListViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : RowCount();
}

int CListViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

// The display and tool tip roles go through Text, so a view or proxy that asks for either makes
// the row's texts if they are not there yet.
QVariant CListViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsRow(index.row())) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::ToolTipRole:
            return ToolTipOf(Text(index.row(), index.column()));
        case Qt::TextAlignmentRole:
            if (const Column* column = GetColumn(index.column())) {
                return QVariant::fromValue(AlignmentOf(column->format));
            }
            return {};
        default:
            return {};
    }
}

QVariant CListViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const Column* column = GetColumn(section);
    if (orientation != Qt::Horizontal || !column) return {};
    if (role == Qt::DisplayRole) return column->header;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(AlignmentOf(column->format));
    return {};
}

Qt::ItemFlags CListViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// The new rows get empty cell lists, which is what marks their texts as not made yet. Without
// stateOf their state bits are 0.
void CListViewModel::AppendRows(int count, const std::function<unsigned(int row)>& stateOf) {
    if (count <= 0) return;
    const int first = RowCount();
    if (!Filling()) beginInsertRows(QModelIndex(), first, first + count - 1);
    // Room grows by half at least: a listing appends its rows batch after
    // batch, and room for exactly one more batch would move every row at
    // each of them.
    const size_t needed = m_rows.size() + static_cast<size_t>(count);
    // With room for 1000 rows and 1001 needed, this reserves 1500; a batch that needs 4000 gets
    // exactly 4000.
    if (needed > m_rows.capacity()) m_rows.reserve(std::max(needed, m_rows.capacity() * 3 / 2));
    for (int row = first; row < first + count; ++row) {
        m_rows.push_back(Row{{}, stateOf ? stateOf(row) : 0});
    }
    if (!Filling()) endInsertRows();
}

// An empty cell list means the texts have not been made. Resizing to at least one cell, even with
// no columns, ends that state, so the source is asked at most once for a row.
std::vector<QString>& CListViewModel::Cells(int row) const {
    std::vector<QString>& cells = m_rows[row].cells;
    if (cells.empty()) {
        cells.resize(std::max<size_t>(1, m_columns.size()));
        if (m_textSource) m_textSource(row, cells);
    }
    return cells;
}

void CListViewModel::RemoveAllRows() {
    // The rows' texts go while the program is idle.
    if (Filling()) {
        m_disposal.Dispose(m_rows);
        return;
    }
    beginResetModel();
    m_disposal.Dispose(m_rows);
    endResetModel();
}

// Fills may nest: only the outermost pair starts and ends the reset, and a surplus EndFill does
// nothing.
void CListViewModel::BeginFill() {
    if (m_nFillDepth++ == 0) beginResetModel();
}

void CListViewModel::EndFill() {
    if (m_nFillDepth > 0 && --m_nFillDepth == 0) endResetModel();
}

int CListViewModel::InsertRow(int row, const QString& text, unsigned stateBits) {
    row = std::clamp(row, 0, RowCount());
    if (!Filling()) beginInsertRows(QModelIndex(), row, row);
    Row& added = *m_rows.insert(m_rows.begin() + row, Row{});
    // The cells are made at once, so the text source is never asked for a row inserted this way.
    added.cells.resize(std::max<size_t>(1, m_columns.size()));
    added.cells[0] = text;
    added.state = stateBits;
    if (!Filling()) endInsertRows();
    return row;
}

// Cuts the text into lines of limited length and number. If the line limit were 80, a text of 200
// units would give lines of 80, 80 and 40.
QString CListViewModel::ToolTipOf(const QString& text) {
    QStringList lines;
    qsizetype at = 0;
    while (at < text.size() && lines.size() < kToolTipLines) {
        qsizetype length = std::min<qsizetype>(kToolTipLineLength, text.size() - at);
        // A line never ends between the halves of a surrogate pair.
        if (at + length < text.size() && text[at + length].isLowSurrogate()) --length;
        lines.push_back(text.mid(at, length));
        at += length;
    }
    // Text is left over only when the line count ran out, so the dots go on the last line kept.
    if (at < text.size()) lines.back() += QStringLiteral("...");
    return lines.join(u'\n');
}

// The reference may point into the row's cells; don't hold it across changes to the rows or their
// texts.
const QString& CListViewModel::Text(int row, int column) const {
    if (!IsRow(row) || column < 0) return kNoText;
    const std::vector<QString>& cells = Cells(row);
    return column < static_cast<int>(cells.size()) ? cells[column] : kNoText;
}

bool CListViewModel::SetText(int row, int column, const QString& text) {
    if (!IsRow(row) || column < 0 || column >= std::max(1, ColumnCount())) return false;
    // Going through Cells makes the row's other texts first; otherwise a later first read could
    // not tell that the source still had to fill them.
    std::vector<QString>& cells = Cells(row);
    if (column >= static_cast<int>(cells.size())) cells.resize(column + 1);
    if (cells[column] == text) return true;
    cells[column] = text;
    if (Filling()) return true;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

unsigned CListViewModel::StateBits(int row) const { return IsRow(row) ? m_rows[row].state : 0; }

void CListViewModel::SetStateBits(int row, unsigned bits) {
    // Unchanged bits return early, so the views get no needless repaint signal.
    if (!IsRow(row) || m_rows[row].state == bits) return;
    m_rows[row].state = bits;
    if (Filling()) return;
    const QModelIndex first = index(row, 0);
    emit dataChanged(first, first, {Qt::DecorationRole});
}

int CListViewModel::InsertColumn(int column, int format, const QString& header) {
    column = std::clamp(column, 0, ColumnCount());
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(m_columns.begin() + column, Column{format, header});
    endInsertColumns();
    return column;
}

// The pointer goes into the column vector and is good only until the next InsertColumn.
const CListViewModel::Column* CListViewModel::GetColumn(int column) const {
    if (column < 0 || column >= ColumnCount()) return nullptr;
    return &m_columns[column];
}
