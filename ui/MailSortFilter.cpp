/*
 * Puts a flat list model's rows in sort order and filters them without touching the source.
 * SortRows orders source row numbers into m_sorted, then ChooseShown filters that order into
 * m_shown and its inverse m_position, which the index mapping reads. Sorting and finding compare
 * entries held in m_texts and m_keys, which are filled on first use, by Prepare or from results
 * handed in. The order of a text column is built by StepTextOrder in short steps, and a sort runs
 * whatever steps are left. The source's signals either rebuild these vectors inside a model reset
 * or patch them in place.
 */
#include "ui/MailSortFilter.h"

#include <algorithm>
#include <numeric>

#include "mail/FindFold.h"

CMailSortFilter::CMailSortFilter(QObject* parent) : QAbstractProxyModel(parent), m_disposal(this) {}

void CMailSortFilter::setSourceModel(QAbstractItemModel* source) {
    beginResetModel();
    // The blanket disconnect comes before any handler is connected below, so setting the same
    // model again does not leave two sets of handlers.
    if (QAbstractItemModel* old = sourceModel()) disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { beginResetModel(); });
        // The vectors are rebuilt before endResetModel, because views read rowCount and the
        // mapping as soon as that call tells them of the reset.
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            OnSourceReset();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid()) OnRowsInserted(first, last);
                });
        // The list removes rows only all at once; anything else is taken
        // as a new list.
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
            OnSourceReset();
            endResetModel();
        });
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
                [this](const QModelIndex& parent, int first, int last) {
                    if (!parent.isValid()) beginInsertColumns(QModelIndex(), first, last);
                });
        connect(source, &QAbstractItemModel::columnsInserted, this,
                [this](const QModelIndex& parent) {
                    if (!parent.isValid()) endInsertColumns();
                });
        connect(source, &QAbstractItemModel::dataChanged, this, &CMailSortFilter::OnDataChanged);
        // The signal can be passed on unchanged because columns keep their source numbers; only
        // rows are mapped.
        connect(source, &QAbstractItemModel::headerDataChanged, this,
                &QAbstractItemModel::headerDataChanged);
    }
    OnSourceReset();
    endResetModel();
}

QModelIndex CMailSortFilter::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() < 0 ||
        proxyIndex.row() >= static_cast<int>(m_shown.size())) {
        return {};
    }
    return sourceModel()->index(m_shown[proxyIndex.row()], proxyIndex.column());
}

// A row that the find text or the row filter hides has position -1 and maps to an invalid index,
// so callers have to expect one even for a valid source index.
QModelIndex CMailSortFilter::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(m_position.size())) {
        return {};
    }
    const int position = m_position[sourceIndex.row()];
    return position < 0 ? QModelIndex() : createIndex(position, sourceIndex.column());
}

QModelIndex CMailSortFilter::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return createIndex(row, column);
}

QModelIndex CMailSortFilter::parent(const QModelIndex& /*child*/) const { return {}; }

int CMailSortFilter::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int CMailSortFilter::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool CMailSortFilter::hasChildren(const QModelIndex& parent) const {
    return !parent.isValid() && !m_shown.empty();
}

QVariant CMailSortFilter::headerData(int section, Qt::Orientation orientation, int role) const {
    if (!sourceModel() || orientation != Qt::Horizontal) return {};
    return sourceModel()->headerData(section, orientation, role);
}

void CMailSortFilter::SetTextColumns(std::vector<int> columns) {
    m_textColumns = std::move(columns);
    m_texts.clear();
}

// Cached keys are stored by the place of their column in cachedColumns and come from the old
// function, so a change of either makes them useless. Nothing is sorted again here; the new keys
// count from the next sort.
void CMailSortFilter::SetKeyOf(KeyOf keyOf, std::vector<int> cachedColumns) {
    m_keyOf = std::move(keyOf);
    m_cachedColumns = std::move(cachedColumns);
    m_keys.clear();
}

void CMailSortFilter::SetFindText(const QString& text) {
    if (text == m_findText) return;
    m_findText = text;
    m_findFolded = Folded(text);
    // One layout change for the whole list, whatever it hides or shows.
    Arrange();
}

// Two functions cannot be compared, so unlike SetFindText this arranges the rows again on each
// call, even when keep is the same function with changed data behind it.
void CMailSortFilter::SetRowFilter(std::function<bool(int row)> keep) {
    m_keep = std::move(keep);
    Arrange();
}

// The early return needs both conditions: after a source reset m_sorted is in its own order while
// m_nSortColumn still names the last sort column, and after rows were inserted in the middle the
// column may be -1 while m_sorted is out of order. Sorting again by the same column is not
// skipped, so it takes in changed cells.
void CMailSortFilter::sort(int column, Qt::SortOrder order) {
    // Rows in their own order stay so as rows are appended: nothing moves.
    if (column < 0 && m_nSortColumn < 0 && m_bOwnOrder) return;
    m_nSortColumn = column;
    m_order = order;
    SortRows();
    Arrange();
}

// The length is passed explicitly in both directions, so a null character inside the text does not
// cut it short.
QString CMailSortFilter::Folded(const QString& text) {
    // The core's folding, which the command line's selection uses too.
    const std::u16string folded =
        FoldForFind(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
    return QString::fromUtf16(folded.data(), static_cast<qsizetype>(folded.size()));
}

bool CMailSortFilter::Matches(const QString& folded, const QString& foldedFind) {
    return folded.contains(foldedFind);
}

// The results of Text and Key are dropped on purpose; the calls matter because they fill the
// tables.
void CMailSortFilter::Prepare(int row) {
    if (row < 0 || row >= SourceRows()) return;
    for (int slot = 0; slot < static_cast<int>(m_textColumns.size()); ++slot) Text(row, slot);
    for (int column : m_cachedColumns) Key(row, column);
}

// A row outside the list counts as prepared, since Prepare would do nothing for it.
bool CMailSortFilter::IsPrepared(int row) const {
    if (row < 0 || row >= SourceRows()) return true;
    return AllKnown(m_texts, m_textColumns.size(), row) && AllKnown(m_keys, m_cachedColumns.size(), row);
}

void CMailSortFilter::TakeText(int row, int column, QString shown, QString folded) {
    const int slot = TextSlot(column);
    if (slot < 0 || row < 0 || row >= SourceRows()) return;
    RowText& entry = EntryOf(m_texts, m_textColumns.size(), slot, row);
    // The first value wins: a result that arrives after the text was made here changes nothing,
    // and references to the entry keep their contents.
    if (entry.known) return;
    entry.shown = std::move(shown);
    entry.folded = std::move(folded);
    entry.known = true;
}

void CMailSortFilter::TakeKey(int row, int column, std::optional<qint64> key) {
    const int slot = CachedSlot(column);
    if (slot < 0 || row < 0 || row >= SourceRows()) return;
    CachedKey& entry = EntryOf(m_keys, m_cachedColumns.size(), slot, row);
    if (entry.known) return;
    entry.key = key;
    entry.known = true;
}

int CMailSortFilter::SourceRows() const { return sourceModel() ? sourceModel()->rowCount() : 0; }

int CMailSortFilter::TextSlot(int column) const {
    const auto at = std::find(m_textColumns.begin(), m_textColumns.end(), column);
    return at == m_textColumns.end() ? -1 : static_cast<int>(at - m_textColumns.begin());
}

int CMailSortFilter::CachedSlot(int column) const {
    const auto at = std::find(m_cachedColumns.begin(), m_cachedColumns.end(), column);
    return at == m_cachedColumns.end() ? -1 : static_cast<int>(at - m_cachedColumns.begin());
}

// Although const, this fills the mutable table. The row is not checked here, so callers must pass
// one inside the list. The reference is good only until the table is resized or cleared.
const CMailSortFilter::RowText& CMailSortFilter::Text(int row, int slot) const {
    RowText& entry = EntryOf(m_texts, m_textColumns.size(), slot, row);
    if (!entry.known) {
        entry.shown = sourceModel()->index(row, m_textColumns[slot]).data().toString();
        entry.folded = Folded(entry.shown);
        entry.known = true;
    }
    return entry;
}

// Without a key function the row number itself is the key, which gives the list's own order. For a
// cached column, known is kept apart from the optional key, so a row that has no key is remembered
// as such and not asked about again.
std::optional<qint64> CMailSortFilter::Key(int row, int column) const {
    if (!m_keyOf) return row;
    const int slot = CachedSlot(column);
    if (slot < 0) return m_keyOf(row, column);
    CachedKey& entry = EntryOf(m_keys, m_cachedColumns.size(), slot, row);
    if (!entry.known) {
        entry.key = m_keyOf(row, column);
        entry.known = true;
    }
    return entry.key;
}

// The row filter is asked first, and an empty find text returns before the loop, so no text is
// fetched or folded for a row that can be decided without it.
bool CMailSortFilter::Accepts(int row) const {
    if (m_keep && !m_keep(row)) return false;
    if (m_findFolded.isEmpty()) return true;
    for (int slot = 0; slot < static_cast<int>(m_textColumns.size()); ++slot) {
        if (Matches(Text(row, slot).folded, m_findFolded)) return true;
    }
    return false;
}

void CMailSortFilter::SortRows() {
    const int rows = SourceRows();
    m_sorted.resize(rows);
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    m_bOwnOrder = m_nSortColumn < 0;
    if (m_nSortColumn < 0 || rows == 0) return;
    const bool ascending = m_order == Qt::AscendingOrder;
    // Text columns compare ranks, plain integers, rather than strings. TextRanks completes the
    // order first if PrepareOrder has not finished it.
    if (const int slot = TextSlot(m_nSortColumn); slot >= 0) {
        const std::vector<int>& ranks = TextRanks(slot);
        std::sort(m_sorted.begin(), m_sorted.end(), [&](int a, int b) {
            if (ranks[a] != ranks[b]) return ascending ? ranks[a] < ranks[b] : ranks[a] > ranks[b];
            // std::sort is not stable, so equal ranks are settled by row number. This line ignores
            // the direction, which keeps equal texts in row order in descending sorts too.
            return a < b;
        });
        return;
    }
    // Keys made once per row; the rows without one last in both orders.
    struct Entry {
        bool keyless;
        qint64 key;
        int row;
    };
    std::vector<Entry> entries(rows);
    for (int row = 0; row < rows; ++row) {
        const std::optional<qint64> key = Key(row, m_nSortColumn);
        entries[row] = {!key, key.value_or(0), row};
    }
    std::sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
        // When just one of the two has a key, that one goes first whatever the direction. With
        // keys 5, none and 9 for rows 0, 1 and 2, ascending gives 0, 2, 1 and descending gives 2,
        // 0, 1.
        if (a.keyless != b.keyless) return b.keyless;
        if (a.key != b.key) return ascending ? a.key < b.key : a.key > b.key;
        return a.row < b.row;
    });
    for (int position = 0; position < rows; ++position) m_sorted[position] = entries[position].row;
}

// Reads m_texts directly and makes no missing entry, so the first step of StepTextOrder must have
// made the text of every row. Equal prefixes prove nothing beyond four characters, hence the full
// comparison; the shown text then separates texts that differ only in case or width.
int CMailSortFilter::CompareTexts(int slot, const OrderEntry& a, const OrderEntry& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const RowText& x = m_texts[slot][a.row];
    const RowText& y = m_texts[slot][b.row];
    if (const int folded = x.folded.compare(y.folded)) return folded;
    return x.shown.compare(y.shown);
}

// A merge sort from the bottom up, cut into calls, with its progress in work.width and work.at.
// For 5000 rows: one call collects the entries, three sort runs of 2048, 2048 and 904, two merge
// at width 2048, one merges at width 4096, and one assigns the ranks. The call after that returns
// false.
bool CMailSortFilter::StepTextOrder(int slot) {
    constexpr int kRun = 2048;
    const int rows = SourceRows();
    if (m_orders.size() != m_textColumns.size()) m_orders.assign(m_textColumns.size(), {});
    TextOrder& work = m_orders[slot];
    if (work.done && static_cast<int>(work.ranks.size()) == rows) return false;
    auto less = [&](const OrderEntry& a, const OrderEntry& b) {
        return CompareTexts(slot, a, b) < 0;
    };
    if (work.done || static_cast<int>(work.entries.size()) != rows) {
        // A new start: the texts of every row, with their first characters
        // as one number, which decides most comparisons.
        work = TextOrder();
        work.entries.resize(rows);
        for (int row = 0; row < rows; ++row) {
            const QString& folded = Text(row, slot).folded;
            quint64 prefix = 0;
            for (int i = 0; i < 4; ++i) {
                // Earlier characters take the higher bits, so comparing the numbers compares the
                // texts in UTF-16 order. "ab" becomes 0x0061006200000000; the zero padding puts a
                // shorter text before a longer one that begins with it.
                prefix = (prefix << 16) | (i < folded.size() ? folded[i].unicode() : 0u);
            }
            work.entries[row] = {prefix, row};
        }
        return true;
    }
    const auto begin = work.entries.begin();
    if (work.width == 0) {
        // Runs sorted one at a time, then merged in pairs, so that each
        // step is short.
        const int end = std::min(rows, work.at + kRun);
        std::sort(begin + work.at, begin + end, less);
        work.at = end;
        if (work.at >= rows) {
            work.width = kRun;
            work.at = 0;
        }
        return true;
    }
    if (work.width < rows) {
        if (work.buffer.size() != work.entries.size()) work.buffer.resize(rows);
        // Both bounds are clipped to rows. A last run without a partner has middle equal to end,
        // so the merge just copies it; it has to reach the buffer as well, because the swap below
        // replaces all entries.
        const int middle = std::min(rows, work.at + work.width);
        const int end = std::min(rows, work.at + 2 * work.width);
        std::merge(begin + work.at, begin + middle, begin + middle, begin + end,
                   work.buffer.begin() + work.at, less);
        work.at = end;
        if (work.at >= rows) {
            work.entries.swap(work.buffer);
            work.width *= 2;
            work.at = 0;
        }
        return true;
    }
    work.ranks.assign(rows, 0);
    int rank = 0;
    for (int position = 0; position < rows; ++position) {
        // The rank rises only where the text differs from the one before, so equal texts share a
        // rank. Texts b, a, a in rows 0, 1, 2 get ranks 1, 0, 0.
        if (position > 0 && less(work.entries[position - 1], work.entries[position])) ++rank;
        work.ranks[work.entries[position].row] = rank;
    }
    work.entries = {};
    work.buffer = {};
    work.done = true;
    return true;
}

// Works through one column after another. The first step of a column makes any text still missing,
// so that step is short only if the rows were prepared before.
bool CMailSortFilter::PrepareOrder() {
    for (int slot = 0; slot < static_cast<int>(m_textColumns.size()); ++slot) {
        if (StepTextOrder(slot)) return true;
    }
    return false;
}

const std::vector<int>& CMailSortFilter::TextRanks(int slot) {
    while (StepTextOrder(slot)) {
    }
    return m_orders[slot].ranks;
}

// Keeps m_shown and m_position inverse to each other. With m_sorted {2, 0, 1} and row 0 rejected,
// m_shown becomes {2, 1} and m_position {-1, 1, 0}. The views are not told here, so callers must
// be inside a layout change or a model reset.
void CMailSortFilter::ChooseShown() {
    m_shown.clear();
    m_position.assign(SourceRows(), -1);
    for (int row : m_sorted) {
        if (!Accepts(row)) continue;
        m_position[row] = static_cast<int>(m_shown.size());
        m_shown.push_back(row);
    }
}

void CMailSortFilter::Arrange() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read only after layoutAboutToBeChanged, since views and selection models may create
    // persistent indexes in answer to that signal.
    const QModelIndexList before = persistentIndexList();
    // A position means nothing once m_shown is replaced, so each index is first turned into its
    // source row, which stays the same through the change.
    std::vector<std::pair<int, int>> rowsBefore;  // row of the list, column
    rowsBefore.reserve(before.size());
    for (const QModelIndex& index : before) {
        const int position = index.row();
        rowsBefore.emplace_back(position >= 0 && position < static_cast<int>(m_shown.size())
                                    ? m_shown[position]
                                    : -1,
                                index.column());
    }
    if (static_cast<int>(m_sorted.size()) != SourceRows()) SortRows();
    ChooseShown();
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [row, column] : rowsBefore) {
        const int position = row >= 0 ? m_position[row] : -1;
        // A row that is now hidden gets an invalid index, not a skipped place, because
        // changePersistentIndexList pairs the two lists element by element. A selection or current
        // index on such a row is therefore lost.
        after.push_back(position >= 0 ? createIndex(position, column) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void CMailSortFilter::Forget() {
    // Many texts: they go while the program is idle.
    for (auto& texts : m_texts) m_disposal.Dispose(texts);
    m_texts.clear();
    m_orders.clear();
    m_keys.clear();
}

// Only stores the map, so it has to be called before the source's reset ends. OnSourceReset uses
// it once and clears it, and a later reset without a new map forgets everything.
void CMailSortFilter::KeepRowsThroughReset(std::vector<int> newIndexOf) {
    m_keepThrough = std::move(newIndexOf);
}

void CMailSortFilter::OnSourceReset() {
    if (m_keepThrough) {
        const std::vector<int> map = std::move(*m_keepThrough);
        m_keepThrough.reset();
        for (auto& texts : m_texts) {
            // Each entry moves to its row's new number: the map {0, -1, 1} drops row 1 and puts
            // the entry of row 2 at 1. Rows beyond the carried vector have no entry yet; EntryOf
            // adds blank ones when they are asked for.
            std::vector<RowText> carried = Carried(texts, map);
            m_disposal.Dispose(texts);
            texts = std::move(carried);
        }
        for (auto& keys : m_keys) keys = Carried(keys, map);
        // The ranks are indexed by the old row numbers, so they cannot be carried over with the
        // texts.
        m_orders.clear();
    } else {
        Forget();
    }
    // The rows come in their own order until the next sort.
    m_sorted.resize(SourceRows());
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    // m_nSortColumn keeps its value although the rows are now unsorted, so the caller has to call
    // sort again to get the sorted order back. The find text and the row filter still apply at
    // once.
    m_bOwnOrder = true;
    ChooseShown();
}

void CMailSortFilter::OnRowsInserted(int first, int last) {
    const int count = last - first + 1;
    // The source already counts the new rows at this point. Inserting rows 3 and 4 into a list of
    // 10 gives count 2 and before 10; old row 3 becomes 5, and the new rows go to the end of
    // m_sorted.
    const int before = SourceRows() - count;
    if (first < before) {
        // Rows inserted between others: the rows after them move on, in
        // every vector that names them.
        auto shift = [&](int& row) {
            if (row >= first) row += count;
        };
        std::for_each(m_sorted.begin(), m_sorted.end(), shift);
        m_bOwnOrder = false;  // the new rows come last
        std::for_each(m_shown.begin(), m_shown.end(), shift);
        for (auto& texts : m_texts) {
            // The vector may be shorter than the list, as entries are made on demand. If it ends
            // at or before first, none of its entries has to move.
            if (static_cast<int>(texts.size()) > first) {
                texts.insert(texts.begin() + first, count, RowText());
            }
        }
        for (auto& keys : m_keys) {
            if (static_cast<int>(keys.size()) > first) {
                keys.insert(keys.begin() + first, count, CachedKey());
            }
        }
        // Only the slots move here; the positions stored in them stay right, because the rows
        // already shown keep their places.
        m_position.insert(m_position.begin() + first, count, -1);
    }
    m_position.resize(SourceRows(), -1);
    m_orders.clear();
    // New rows follow the rows shown, in their own order.
    std::vector<int> added;
    for (int row = first; row <= last; ++row) {
        m_sorted.push_back(row);
        if (Accepts(row)) added.push_back(row);
    }
    // beginInsertRows needs a range of at least one row, so nothing is announced when the filters
    // reject all the new rows.
    if (added.empty()) return;
    const int at = static_cast<int>(m_shown.size());
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(added.size()) - 1);
    // m_shown grows only between beginInsertRows and endInsertRows, so rowCount changes exactly
    // when the views expect it. That is why the rows were chosen beforehand.
    for (int row : added) {
        m_position[row] = static_cast<int>(m_shown.size());
        m_shown.push_back(row);
    }
    endInsertRows();
}

void CMailSortFilter::OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!topLeft.isValid() || !bottomRight.isValid()) return;
    for (int slot = 0; slot < static_cast<int>(m_textColumns.size()); ++slot) {
        const int column = m_textColumns[slot];
        if (column < topLeft.column() || column > bottomRight.column() ||
            slot >= static_cast<int>(m_texts.size())) {
            continue;
        }
        // The ranks were built from the old texts, so the column's order is dropped along with the
        // entries below and built anew at the next sort or PrepareOrder.
        if (slot < static_cast<int>(m_orders.size())) m_orders[slot] = TextOrder();
        std::vector<RowText>& texts = m_texts[slot];
        for (int row = topLeft.row(); row <= bottomRight.row() && row < static_cast<int>(texts.size());
             ++row) {
            texts[row] = RowText();
        }
    }
    // The rows shown of the ones changed, each told to the views.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        if (row < 0 || row >= static_cast<int>(m_position.size()) || m_position[row] < 0) continue;
        const int position = m_position[row];
        // Neighbouring rows of the list may be far apart on screen, so each one gets its own
        // signal instead of one range. The row keeps its position, even if its new text no longer
        // fits the order or the find text.
        emit dataChanged(createIndex(position, topLeft.column()),
                         createIndex(position, bottomRight.column()));
    }
}
