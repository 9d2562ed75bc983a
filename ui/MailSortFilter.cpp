#include "ui/MailSortFilter.h"

#include <algorithm>

#include "mail/FindFold.h"

CMailSortFilter::CMailSortFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(false);
    // Cached values belong to the rows: they go before the rows change, so
    // that nothing reads an old value for a new row.
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] {
        Forget();
        QAbstractItemModel* source = sourceModel();
        if (!source) return;
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &CMailSortFilter::Forget);
        // Rows added at the end (a listing filling the list) move no row:
        // what is known of the others stays.
        connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int first) {
                    if (first < sourceModel()->rowCount()) Forget();
                });
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CMailSortFilter::Forget);
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    for (auto& column : m_folded) {
                        for (int row = topLeft.row();
                             row <= bottomRight.row() && row < static_cast<int>(column.size());
                             ++row) {
                            column[row].reset();
                        }
                    }
                });
    });
}

void CMailSortFilter::SetKeyOf(KeyOf keyOf, std::vector<int> cachedColumns) {
    m_keyOf = std::move(keyOf);
    m_cachedColumns = std::move(cachedColumns);
    Forget();
}

void CMailSortFilter::Forget() {
    m_keys.clear();
    m_folded.clear();
}

void CMailSortFilter::SetFindText(const QString& text) {
    if (text == m_findText) return;
    m_findText = text;
    m_findFolded = Folded(text);
    // One layout change for the whole list, whatever it hides or shows.
    invalidate();
}

void CMailSortFilter::SetRowFilter(std::function<bool(int row)> keep) {
    m_keep = std::move(keep);
    invalidate();
}

void CMailSortFilter::sort(int column, Qt::SortOrder order) {
    m_order = order;
    QSortFilterProxyModel::sort(column, order);
}

QString CMailSortFilter::Folded(const QString& text) {
    // The core's folding, which the command line's selection uses too.
    const std::u16string folded =
        FoldForFind(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                        static_cast<size_t>(text.size())));
    return QString::fromUtf16(folded.data(), static_cast<qsizetype>(folded.size()));
}

bool CMailSortFilter::IsTextColumn(int column) const {
    return std::find(m_textColumns.begin(), m_textColumns.end(), column) != m_textColumns.end();
}

std::optional<qint64> CMailSortFilter::Key(int row, int column) const {
    if (!m_keyOf) return row;
    const auto cached = std::find(m_cachedColumns.begin(), m_cachedColumns.end(), column);
    if (cached == m_cachedColumns.end()) return m_keyOf(row, column);
    const size_t slot = static_cast<size_t>(cached - m_cachedColumns.begin());
    if (m_keys.size() != m_cachedColumns.size()) m_keys.assign(m_cachedColumns.size(), {});
    std::vector<CachedKey>& keys = m_keys[slot];
    const int rows = sourceModel()->rowCount();
    if (static_cast<int>(keys.size()) != rows) keys.assign(rows, {});
    CachedKey& entry = keys[row];
    if (!entry.known) {
        entry.key = m_keyOf(row, column);
        entry.known = true;
    }
    return entry.key;
}

const QString& CMailSortFilter::FoldedText(int row, int column) const {
    const size_t slot = static_cast<size_t>(
        std::find(m_textColumns.begin(), m_textColumns.end(), column) - m_textColumns.begin());
    if (m_folded.size() != m_textColumns.size()) m_folded.assign(m_textColumns.size(), {});
    std::vector<std::optional<QString>>& texts = m_folded[slot];
    const int rows = sourceModel()->rowCount();
    if (static_cast<int>(texts.size()) != rows) texts.assign(rows, std::nullopt);
    std::optional<QString>& entry = texts[row];
    if (!entry) entry = Folded(sourceModel()->index(row, column).data().toString());
    return *entry;
}

bool CMailSortFilter::Before(int a, int b, int column) const {
    const bool ascending = m_order == Qt::AscendingOrder;
    if (IsTextColumn(column)) {
        int order = FoldedText(a, column).compare(FoldedText(b, column));
        if (order == 0) {
            order = sourceModel()->index(a, column).data().toString().compare(
                sourceModel()->index(b, column).data().toString());
        }
        if (order != 0) return ascending ? order < 0 : order > 0;
    } else {
        const std::optional<qint64> keyA = Key(a, column);
        const std::optional<qint64> keyB = Key(b, column);
        if (keyA.has_value() != keyB.has_value()) return keyA.has_value();  // keyless last
        if (keyA && *keyA != *keyB) return ascending ? *keyA < *keyB : *keyA > *keyB;
    }
    return a < b;
}

bool CMailSortFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // Descending order asks lessThan(right, left): Before already knows the
    // order, so both calls give the order it chose.
    const int column = left.column();
    if (m_order == Qt::AscendingOrder) return Before(left.row(), right.row(), column);
    return Before(right.row(), left.row(), column);
}

bool CMailSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
    if (m_keep && !m_keep(sourceRow)) return false;
    if (m_findFolded.isEmpty()) return true;
    for (int column : m_textColumns) {
        if (FoldedText(sourceRow, column).contains(m_findFolded)) return true;
    }
    return false;
}
