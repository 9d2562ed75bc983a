// The rows and columns behind the full-row list control (CListViewEx).
//
// Each row holds its own copies of its cell texts and its state bits (the
// state image number in bits 12 to 15), never pointers into the data it was
// filled from: the owner may change its data while the list repaints.
//
// Rows may also be added without texts (AppendRows): the text source makes
// all cells of such a row the first time any of its texts is asked for (a
// paint, a tool tip, a sort or a find), and the row keeps them from then on.
// So a list of many rows costs, when it is filled, only the rows shown.
// Selection and focus are not stored here; they belong to the view's
// selection model.
//
// Tool tips show a cell's text, cut to a few lines of bounded width.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <vector>

#include "ui/IdleDisposal.h"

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

    // Makes every cell of row (cells holds one empty text per column).
    using TextSource = std::function<void(int row, std::vector<QString>& cells)>;
    void SetTextSource(TextSource source) { m_textSource = std::move(source); }
    // Appends count rows whose texts the source makes when they are first
    // needed, row k with the state bits stateOf(k) (k from the first new row).
    void AppendRows(int count, const std::function<unsigned(int row)>& stateOf);
    // Whether the texts of row have been made (always for InsertRow's rows).
    bool HasTexts(int row) const { return IsRow(row) && !m_rows[row].cells.empty(); }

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
    // The cells of row, made by the source first when it has none yet.
    std::vector<QString>& Cells(int row) const;
    bool Filling() const { return m_nFillDepth > 0; }

    // Mutable: texts of a lazy row are made when a reader first asks.
    mutable std::vector<Row> m_rows;
    TextSource m_textSource;
    int m_nFillDepth = 0;
    std::vector<Column> m_columns;
    CIdleDisposal m_disposal;  // rows removed, freed while idle
};
