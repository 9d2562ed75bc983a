// The row order of the message list (CMailSortFilter) against a plain
// reference: every column both ways, with and without a find text, over a
// handful of rows and over thousands (where the order of the texts is
// found in runs merged a step at a time), ties by number; rows appended or
// changed after a sort, and the selection carried through it.

#include <QItemSelectionModel>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "support/qt/QtTestMain.h"
#include "ui/ListViewEx.h"
#include "ui/ListViewModel.h"
#include "ui/MailSortFilter.h"

namespace {

enum Column { kNumber, kSize, kDate, kSender, kSubject, kColumns };

struct Row {
    qint64 size;
    std::optional<qint64> date;
    QString sender;
    QString subject;
};

// Texts alike but for case and width, equal texts, texts that share long
// beginnings, empty ones; sizes and dates with ties and rows without a date.
std::vector<Row> MakeRows(int count) {
    const QStringList senders = {
        "abc@x.jp", "ABC@x.jp", QString::fromUtf8("ａｂｃ@x.jp"), "b@x.jp", "",
        QString::fromUtf8("ｶﾀｶﾅ"), QString::fromUtf8("カタカナ"), "Zed", "zed", "Weekly report",
    };
    const QStringList subjects = {
        "Weekly report number 1", "Weekly report number 10", "Weekly report number 2",
        "weekly REPORT number 2", QString::fromUtf8("会議の資料について"), QString::fromUtf8("会議"),
        "", "Re: hello", "Re: Hello", QString::fromUtf8("ＲＥＰＯＲＴ"),
    };
    std::vector<Row> rows;
    unsigned seed = 12345;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int i = 0; i < count; ++i) {
        Row row;
        row.size = 100 * next(20);
        if (next(7) != 0) row.date = 1700000000 + 3600 * static_cast<qint64>(next(50));
        row.sender = senders[next(senders.size())];
        row.subject = subjects[next(subjects.size())];
        // Some texts of their own, so that not every text has many twins.
        if (next(3) == 0) row.subject += QString::number(next(1000));
        rows.push_back(row);
    }
    return rows;
}

// The list's rows and the order over them, set up as the message list does.
struct Ordered {
    CListViewModel model;
    CMailSortFilter order;
    std::vector<Row> rows;

    explicit Ordered(std::vector<Row> content) : rows(std::move(content)) {
        for (int column = 0; column < kColumns; ++column) {
            model.InsertColumn(column, LVCFMT_LEFT, QString::number(column));
        }
        order.SetTextColumns({kSender, kSubject});
        order.SetKeyOf(
            [this](int row, int column) -> std::optional<qint64> {
                if (column == kSize) return rows[row].size;
                if (column == kDate) return rows[row].date;
                return row;
            },
            {kDate});
        order.setSourceModel(&model);
        // The list's own way: rows whose texts are made when first needed.
        model.SetTextSource([this](int row, std::vector<QString>& cells) {
            cells[kNumber] = QString::number(row + 1);
            cells[kSender] = rows[row].sender;
            cells[kSubject] = rows[row].subject;
        });
        Append(static_cast<int>(rows.size()));
    }

    // The last count rows of rows appended to the list.
    void Append(int count) { model.AppendRows(count, nullptr); }

    // Sets a row's subject, as a row's cell changes.
    void SetSubject(int row, const QString& subject) {
        rows[row].subject = subject;
        model.SetText(row, kSubject, subject);
    }

    std::vector<int> Shown() const {
        std::vector<int> shown;
        for (int position = 0; position < order.rowCount(); ++position) {
            shown.push_back(order.mapToSource(order.index(position, 0)).row());
        }
        return shown;
    }
};

// The order the list promises, made the plain way.
std::vector<int> Reference(const std::vector<Row>& rows, int column, Qt::SortOrder direction,
                           const QString& find) {
    std::vector<int> result(rows.size());
    std::iota(result.begin(), result.end(), 0);
    const bool ascending = direction == Qt::AscendingOrder;
    auto text = [&](int row) -> const QString& {
        return column == kSender ? rows[row].sender : rows[row].subject;
    };
    auto key = [&](int row) -> std::optional<qint64> {
        if (column == kSize) return rows[row].size;
        if (column == kDate) return rows[row].date;
        return row;
    };
    if (column >= 0) {
        std::stable_sort(result.begin(), result.end(), [&](int a, int b) {
            if (column == kSender || column == kSubject) {
                int order = CMailSortFilter::Folded(text(a)).compare(CMailSortFilter::Folded(text(b)));
                if (order == 0) order = text(a).compare(text(b));
                return order != 0 && (ascending ? order < 0 : order > 0);
            }
            const std::optional<qint64> x = key(a), y = key(b);
            if (x.has_value() != y.has_value()) return x.has_value();
            return x && *x != *y && (ascending ? *x < *y : *x > *y);
        });
    }
    if (find.isEmpty()) return result;
    const QString wanted = CMailSortFilter::Folded(find);
    std::vector<int> found;
    for (int row : result) {
        if (CMailSortFilter::Folded(rows[row].sender).contains(wanted) ||
            CMailSortFilter::Folded(rows[row].subject).contains(wanted)) {
            found.push_back(row);
        }
    }
    return found;
}

}  // namespace

class RowOrderTest : public QObject {
    Q_OBJECT

private slots:
    void everyColumnBothWaysWithAndWithoutFinding();
    void orderPreparedWhileIdleIsTheSame();
    void rowsAddedOrChangedAfterASort();
    void selectionGoesWithItsRows();
};

void RowOrderTest::everyColumnBothWaysWithAndWithoutFinding() {
    const QString finds[] = {"", "report", QString::fromUtf8("ＡＢＣ"), QString::fromUtf8("ｶﾀｶﾅ"),
                             "nothing at all"};
    for (int count : {7, 5000}) {
        Ordered list(MakeRows(count));
        for (const QString& find : finds) {
            list.order.SetFindText(find);
            for (int column = -1; column < kColumns; ++column) {
                for (Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    list.order.sort(column, direction);
                    const QByteArray what = QByteArray::number(count) + " rows, column " +
                                            QByteArray::number(column) +
                                            (direction == Qt::AscendingOrder ? " up" : " down") +
                                            ", find \"" + find.toUtf8() + "\"";
                    QVERIFY2(list.Shown() == Reference(list.rows, column, direction, find),
                             what.constData());
                }
            }
        }
    }
}

void RowOrderTest::orderPreparedWhileIdleIsTheSame() {
    Ordered list(MakeRows(5000));
    for (int row = 0; row < 5000; ++row) list.order.Prepare(row);
    // Half way through finding the order, a subject changes: what was
    // found of it is found again.
    for (int step = 0; step < 3; ++step) QVERIFY(list.order.PrepareOrder());
    const std::vector<Row> old = list.rows;
    list.SetSubject(17, "AAA first of all");
    while (list.order.PrepareOrder()) {
    }
    QVERIFY(!list.order.PrepareOrder());
    for (int column : {kSender, kSubject}) {
        for (Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            list.order.sort(column, direction);
            QVERIFY(list.Shown() == Reference(list.rows, column, direction, {}));
        }
    }
    list.order.sort(kSubject, Qt::AscendingOrder);
    QVERIFY(list.Shown() != Reference(old, kSubject, Qt::AscendingOrder, {}));
}

void RowOrderTest::rowsAddedOrChangedAfterASort() {
    Ordered list(MakeRows(50));
    list.order.SetFindText("report");
    list.order.sort(kSubject, Qt::DescendingOrder);
    const std::vector<int> before = list.Shown();

    // Appended rows come after the rows shown, when the find text finds them.
    list.rows.push_back({1, std::nullopt, "new@x.jp", "A REPORT of its own"});
    list.rows.push_back({1, std::nullopt, "new@x.jp", "unrelated"});
    list.Append(2);
    std::vector<int> expected = before;
    expected.push_back(50);
    QVERIFY(list.Shown() == expected);
    // The next sort places them, with the texts they have now.
    list.SetSubject(3, "zzz report");
    list.order.sort(kSubject, Qt::DescendingOrder);
    QVERIFY(list.Shown() == Reference(list.rows, kSubject, Qt::DescendingOrder, "report"));

    // A row inserted between others: the rows after it are the rows they
    // were, and it comes last until the next sort.
    list.order.SetFindText({});
    list.order.sort(kSize, Qt::AscendingOrder);
    const std::vector<int> sized = list.Shown();
    list.rows.insert(list.rows.begin() + 5, Row{0, std::nullopt, "mid@x.jp", "inserted"});
    list.model.InsertRow(5, "6", 0);
    list.model.SetText(5, kSubject, "inserted");
    std::vector<int> moved;
    for (int row : sized) moved.push_back(row >= 5 ? row + 1 : row);
    moved.push_back(5);
    QVERIFY(list.Shown() == moved);
    QCOMPARE(list.model.Text(5, kSubject), QStringLiteral("inserted"));
}

void RowOrderTest::selectionGoesWithItsRows() {
    Ordered list(MakeRows(30));
    QItemSelectionModel selection(&list.order);
    const QModelIndex row12 = list.order.mapFromSource(list.model.index(12, 0));
    selection.setCurrentIndex(row12, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (int column : {int(kDate), int(kSender), int(kSubject), -1}) {
        list.order.sort(column, Qt::DescendingOrder);
        QCOMPARE(list.order.mapToSource(selection.currentIndex()).row(), 12);
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(list.order.mapToSource(selection.selectedRows().front()).row(), 12);
    }
    // A find that hides the row takes it out of the selection.
    list.order.SetFindText("no row holds this");
    QCOMPARE(list.order.rowCount(), 0);
    QVERIFY(selection.selectedRows().isEmpty());
    QVERIFY(!selection.currentIndex().isValid());
}

SPOOLIX_QTEST(RowOrderTest);
#include "RowOrderTest.moc"
