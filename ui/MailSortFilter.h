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
#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class CMailSortFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using KeyOf = std::function<std::optional<qint64>(int row, int column)>;

    explicit CMailSortFilter(QObject* parent = nullptr);

    // The columns sorted and searched by their text.
    void SetTextColumns(std::vector<int> columns) { m_textColumns = std::move(columns); }
    // The key of a row in any other column. Keys of cached columns are asked
    // once per row and kept until rows are added or removed (use it for keys
    // that are costly to make and do not change while the row lives).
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

    // text with case and width folded, as finding compares it.
    static QString Folded(const QString& text);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void Forget();
    bool IsTextColumn(int column) const;
    // Whether row a comes before row b in the order chosen.
    bool Before(int a, int b, int column) const;
    std::optional<qint64> Key(int row, int column) const;
    const QString& FoldedText(int row, int column) const;

    std::vector<int> m_textColumns;
    std::vector<int> m_cachedColumns;
    KeyOf m_keyOf;
    std::function<bool(int row)> m_keep;
    QString m_findText;  // as typed
    QString m_findFolded;
    Qt::SortOrder m_order = Qt::AscendingOrder;

    // Per row, filled when first needed.
    struct CachedKey {
        bool known = false;
        std::optional<qint64> key;
    };
    mutable std::vector<std::vector<CachedKey>> m_keys;                 // [cached column][row]
    mutable std::vector<std::vector<std::optional<QString>>> m_folded;  // [text column][row]
};
