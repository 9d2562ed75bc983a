// The order and the choice of the rows of the message list: sorting by any
// column and finding rows by text, between the list's rows and the view.
//
// Text columns (sender, subject) sort and are searched by their display
// text, exactly as the list's row model holds it; every other column sorts
// by a key that the list gives for a row (the number, the size in bytes,
// the date as a point in time, a state). A row without a key (a date that
// does not parse) comes last in both orders. Rows that compare equal keep
// number order. The order is applied when Sort is called, the choice when
// SetFindText is: changing a row's cells later moves or hides nothing.
// Rows appended to the list come after the rows shown, each shown when the
// find text and the row filter choose it.
//
// The model keeps, per row, what sorting and finding compare (a text in its
// folded and its shown form, the keys of cached columns), made when first
// needed or ahead of time with Prepare, so that a sort or a find over many
// rows is a pass over plain vectors: no index, no variant, no decoding.
#pragma once

#include <QAbstractProxyModel>
#include <QString>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "ui/IdleDisposal.h"

class CMailSortFilter : public QAbstractProxyModel {
    Q_OBJECT

public:
    using KeyOf = std::function<std::optional<qint64>(int row, int column)>;

    explicit CMailSortFilter(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The columns sorted and searched by their text.
    void SetTextColumns(std::vector<int> columns);
    // The key of a row in any other column. Keys of cached columns are asked
    // once per row and kept until the rows are made again (use it for keys
    // that are costly to make and do not change while the row lives); the
    // others are asked once per row at every sort.
    void SetKeyOf(KeyOf keyOf, std::vector<int> cachedColumns);

    // Shows only the rows whose text in a text column contains text, with
    // upper and lower case and full-width and half-width forms alike; all
    // rows when text is empty.
    void SetFindText(const QString& text);
    const QString& FindText() const { return m_findText; }
    // Shows, besides, only the rows for which keep is true (all rows when
    // keep is empty). keep is asked now and whenever the choice is made
    // again (SetFindText with another text, SetRowFilter).
    void SetRowFilter(std::function<bool(int row)> keep);
    bool HasRowFilter() const { return static_cast<bool>(m_keep); }

    // Sorts by column in order; column -1 shows the rows in their own order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Makes what sorting and finding need of row (a row of the list) now.
    void Prepare(int row);
    // Whether row has it all.
    bool IsPrepared(int row) const;
    // Takes, for row, what was made elsewhere of its text in a text column
    // (shown as the list's model shows it, folded by Folded), or its key in
    // a cached column; kept only while the row has none yet.
    void TakeText(int row, int column, QString shown, QString folded);
    void TakeKey(int row, int column, std::optional<qint64> key);
    // The next reset of the list keeps what was made for the rows that stay
    // (the texts and the keys of cached columns, not the order of the
    // texts): row i of the list before it is row newIndexOf[i] after it, or
    // gone for -1. For a list made again of the same messages, as after a
    // deletion took some of them out.
    void KeepRowsThroughReset(std::vector<int> newIndexOf);

    // Each element of items at the place map gives it (the element at i
    // to map[i], none for -1 or a place out of range), in a vector as long
    // as the highest place + 1; what is left of items goes while idle.
    template <typename T>
    static std::vector<T> Carried(std::vector<T>& items, const std::vector<int>& map);
    // Takes one short step towards the order of the text columns (once
    // every row is prepared); false when there is nothing left to do.
    bool PrepareOrder();

    // text with case and width folded, as finding compares it.
    static QString Folded(const QString& text);
    // Whether a row's folded text holds the folded find text.
    static bool Matches(const QString& folded, const QString& foldedFind);

private:
    // A row and the first characters of its folded text, as one number.
    struct OrderEntry {
        quint64 prefix;
        int row;
    };
    struct RowText {
        bool known = false;
        QString shown;
        QString folded;
    };
    struct CachedKey {
        bool known = false;
        std::optional<qint64> key;
    };
    // The ascending order of a text column, found a step at a time.
    struct TextOrder {
        std::vector<OrderEntry> entries;  // sorted runs of width, then all
        std::vector<OrderEntry> buffer;
        int width = 0;  // 0 while the first runs are sorted
        int at = 0;
        bool done = false;
        std::vector<int> ranks;
    };

    int SourceRows() const;
    // The entry of row in slot of a per-row table of columns slots, the
    // table made and the slot's vector grown to the list's rows first.
    template <typename Entry>
    Entry& EntryOf(std::vector<std::vector<Entry>>& table, size_t columns, int slot, int row) const {
        if (table.size() != columns) table.assign(columns, {});
        std::vector<Entry>& entries = table[slot];
        if (static_cast<int>(entries.size()) < SourceRows()) entries.resize(SourceRows());
        return entries[row];
    }
    // Whether row's entry is known in every one of the columns slots of table.
    template <typename Entry>
    static bool AllKnown(const std::vector<std::vector<Entry>>& table, size_t columns, int row) {
        if (table.size() < columns) return false;
        for (size_t slot = 0; slot < columns; ++slot) {
            if (row >= static_cast<int>(table[slot].size()) || !table[slot][row].known) return false;
        }
        return true;
    }
    int TextSlot(int column) const;
    int CachedSlot(int column) const;
    const RowText& Text(int row, int slot) const;
    std::optional<qint64> Key(int row, int column) const;
    bool Accepts(int row) const;
    // For each row, the place of its text in the ascending order of the
    // text column (rows of equal texts share one).
    const std::vector<int>& TextRanks(int slot);
    // One short step towards the ranks of a text column; false when they
    // are known already.
    bool StepTextOrder(int slot);
    int CompareTexts(int slot, const OrderEntry& a, const OrderEntry& b) const;
    // The rows of the list in the order of the sort column.
    void SortRows();
    // The rows shown: those of the order the choice keeps, told to the
    // views as one change of layout.
    void Arrange();
    void ChooseShown();
    void Forget();

    void OnSourceReset();
    void OnRowsInserted(int first, int last);
    void OnDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    std::vector<int> m_textColumns;
    std::vector<int> m_cachedColumns;
    KeyOf m_keyOf;
    std::function<bool(int row)> m_keep;
    QString m_findText;  // as typed
    QString m_findFolded;
    int m_nSortColumn = -1;
    bool m_bOwnOrder = true;  // m_sorted holds the rows in their own order
    Qt::SortOrder m_order = Qt::AscendingOrder;

    std::vector<int> m_sorted;    // every row of the list, in the sort order
    std::vector<int> m_shown;     // position shown -> row of the list
    std::vector<int> m_position;  // row of the list -> position shown, or -1

    // Per row, made when first needed.
    mutable std::vector<std::vector<RowText>> m_texts;   // [text column][row]
    mutable std::vector<std::vector<CachedKey>> m_keys;  // [cached column][row]
    std::vector<TextOrder> m_orders;                     // [text column]
    std::optional<std::vector<int>> m_keepThrough;       // for the next reset
    CIdleDisposal m_disposal;                            // texts forgotten, freed while idle
};

template <typename T>
std::vector<T> CMailSortFilter::Carried(std::vector<T>& items, const std::vector<int>& map) {
    int size = 0;
    const int count = static_cast<int>(std::min(items.size(), map.size()));
    for (int i = 0; i < count; ++i) size = std::max(size, map[i] + 1);
    std::vector<T> carried(static_cast<size_t>(size));
    for (int i = 0; i < count; ++i) {
        if (map[i] >= 0) carried[map[i]] = std::move(items[i]);
    }
    return carried;
}
