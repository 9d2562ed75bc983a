// The rows and columns behind the full-row list control (CListViewEx).
//
// Each row holds its own copies of its cell texts and its state bits (the
// state image number in bits 12 to 15), never pointers into the data it was
// filled from: the owner may change its data while the list repaints.
// Selection and focus are not stored here; they belong to the view's
// selection model.
//
// Tool tips show a cell's text, cut to a few lines of bounded width.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <vector>

class CListViewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        int format;  // LVCFMT_LEFT, LVCFMT_RIGHT or LVCFMT_CENTER
        QString header;
    };

    explicit CListViewModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }

    void RemoveAllRows();
    // Between these two calls rows are inserted and filled without telling
    // the views row by row; the end tells them once (a model reset). Calls
    // nest.
    void BeginFill();
    void EndFill();
    // Inserts a row before row (appends when row is past the end); returns
    // the index of the new row.
    int InsertRow(int row, const QString& text, unsigned stateBits);
    // Empty for a cell that has no text or does not exist.
    const QString& Text(int row, int column) const;
    bool SetText(int row, int column, const QString& text);
    unsigned StateBits(int row) const;
    void SetStateBits(int row, unsigned bits);

    // Inserts a column before column (appends when past the end); returns
    // its index. Cells are addressed by column number and do not move: the
    // columns are meant to be added in order, before the rows.
    int InsertColumn(int column, int format, const QString& header);
    const Column* GetColumn(int column) const;

    // A cell text as its tool tip: lines of at most kToolTipLineLength
    // characters, at most kToolTipLines of them, "..." where it was cut.
    static constexpr int kToolTipLineLength = 80;
    static constexpr int kToolTipLines = 6;
    static QString ToolTipOf(const QString& text);

private:
    struct Row {
        std::vector<QString> cells;
        unsigned state = 0;
    };

    bool IsRow(int row) const { return row >= 0 && row < RowCount(); }
    bool Filling() const { return m_nFillDepth > 0; }

    std::vector<Row> m_rows;
    int m_nFillDepth = 0;
    std::vector<Column> m_columns;
};
