// The full-row list control: text shortening, state bits and their change
// reports, selection by mouse and keys, and what the rows look like.

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <set>
#include <vector>

#include "support/qt/QtTestMain.h"
#include "ui/ListViewEx.h"

namespace {

// Records the change reports and column clicks.
class RecordingList : public CListViewEx {
public:
    using CListViewEx::CListViewEx;
    // Rows in the order they were reported, repeats included; the tests compare both order and
    // count.
    std::vector<int> changes;
    std::vector<int> columnClicks;

protected:
    void OnItemChanged(int row) override { changes.push_back(row); }
    void OnColumnClick(int column) override { columnClicks.push_back(column); }
};

// A shown, active window with the list (three columns, 300 pixels in all,
// ten rows, state images, full-row highlighting) and a line edit to take
// the focus away.
struct ListWindow {
    // Parent of the list and the line edit, so both go with it and nothing here deletes them.
    QWidget window;
    RecordingList* list;
    QLineEdit* other;
    CImageList images;

    // Texts tell column and row apart: column 0 counts from 1, the others from 0, so row 3 reads
    // "4", "name 3", "30". The 700 pixel window leaves a wide band right of the 300 pixels of
    // columns, which the click and highlight tests need.
    explicit ListWindow(int rows = 10) {
        auto* layout = new QVBoxLayout(&window);
        list = new RecordingList(&window);
        other = new QLineEdit(&window);
        layout->addWidget(list);
        layout->addWidget(other);
        images.Create(":/list/stateimages.bmp", 16, 1, QColor(255, 0, 0));
        list->SetImageList(&images, LVSIL_STATE);
        list->InsertColumn(0, LVCFMT_LEFT, 60, "No");
        list->InsertColumn(1, LVCFMT_LEFT, 100, "Name");
        list->InsertColumn(2, LVCFMT_RIGHT, 140, "Size");
        for (int row = 0; row < rows; ++row) {
            list->InsertItem(row, QString::number(row + 1));
            list->SetItemText(row, 1, QStringLiteral("name %1").arg(row));
            list->SetItemText(row, 2, QStringLiteral("%1").arg(row * 10));
            // Image 1 on every row is the starting point; the tests switch single rows to 2, or to
            // 0 for none.
            list->SetItemState(row, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
        }
        list->SetWholeRow(true);
        window.resize(700, 400);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) qWarning("the test window is not active");
        list->setFocus();
        // Layout and focus events must be handled before the log is emptied, or late reports would
        // count against the test.
        QApplication::processEvents();
        list->changes.clear();
    }

    // Measured on column 0 alone, so callers take the vertical place and left edge from it and
    // bring their own x.
    QRect RowRect(int row) const { return list->visualRect(list->model()->index(row, 0)); }
    // The default x of 80 falls in column 1 (60 to 160), clear of the state image; 650 is past the
    // last column, which ends at 300.
    QPoint RowPoint(int row, int x = 80) const { return QPoint(x, RowRect(row).center().y()); }
    void Click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int x = 80) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, RowPoint(row, x));
    }
    // Each hit is the start of the next search, which begins after it, so rows come out in the
    // order GetNextItem finds them until it returns -1.
    std::vector<int> Selected() const {
        std::vector<int> rows;
        for (int row = list->GetNextItem(-1, LVNI_SELECTED); row != -1;
             row = list->GetNextItem(row, LVNI_SELECTED)) {
            rows.push_back(row);
        }
        return rows;
    }
    // The viewport leaves the header out, so pixel positions in the image match those of RowRect.
    QImage Grab() const { return list->viewport()->grab().toImage(); }
};

// Sized in pixels rather than points, so widths do not depend on the screen's resolution. Where
// the font is missing Qt substitutes another, hence the check in fitTextToWidth.
QFont FixedFont() {
    QFont font(QStringLiteral("IPAGothic"));
    font.setPixelSize(16);
    return font;
}

// Where text may be cut: the ends of its characters (graphemes).
std::set<int> CharacterEnds(const QString& text) {
    std::set<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the end, which stops the loop. Position 0 is never entered, so an
    // empty prefix does not count as a valid cut. か with a combining mark gives only 2, not 1.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        ends.insert(static_cast<int>(end));
    }
    return ends;
}

}  // namespace

// Slots that need a list build their own ListWindow, so no selection, focus or log passes from one
// to the next. The two fitText slots call the static FitTextToWidth with font metrics alone.
class ListViewExTest : public QObject {
    Q_OBJECT

private slots:
    void fitTextToWidth();
    void fitTextKeepsCharactersWhole();
    void stateBitsAndQueries();
    void programChangesAreReported();
    void clickReportsTheNewRowLast();
    void mouseAndKeySelection();
    void spaceIsLeftToTheWindow();
    void headerClickOnlyReports();
    void bandReachesTheRightEdgeOnlyWithFocus();
    void stateImagesAreDrawn();
    void alignmentOfShortenedTexts();
    void rowsKeepTheirIndexWhateverTheRowOrder();
};

// Expected cuts are worked out from measured advances rather than fixed pixel counts. A text fits
// when its advance plus the margin is at most the width; otherwise the longest prefix that leaves
// room for margin and dots is kept, and at least one character even when that is too wide.
void ListViewExTest::fitTextToWidth() {
    const QFontMetrics fm(FixedFont());
    const int a = fm.horizontalAdvance(QLatin1Char('A'));
    const int kanji = fm.horizontalAdvance(QString::fromUtf8("日"));
    const int dots = fm.horizontalAdvance(QStringLiteral("..."));
    // The arithmetic below holds only if advances simply add up. With a proportional substitute
    // font the cases would fail for no fault of the list, so the test is skipped.
    if (fm.horizontalAdvance(QStringLiteral("ABCDEFGH")) != 8 * a ||
        fm.horizontalAdvance(QString::fromUtf8("日本語の件名")) != 6 * kanji) {
        QSKIP("IPAGothic is not installed as a fixed-pitch font");
    }
    const QString ascii = QStringLiteral("ABCDEFGH");
    const QString japanese = QString::fromUtf8("日本語の件名");
    struct Case {
        const char* name;
        QString text;
        int width;
        int margin;
        QString expected;
        bool shortened;
    };
    // With a letter of 8 pixels and dots of 24, "prefix just fits" has 24 + 24 + 12 = 60 pixels
    // and keeps ABC; at 59 only AB is left. "One pixel too wide" has 67: less 4 and 24 leaves 39,
    // room for four letters, so ABCD... is expected.
    const Case cases[] = {
        {"empty", QString(), 0, 4, QString(), false},
        {"fits exactly", ascii, 8 * a + 4, 4, ascii, false},
        {"fits with room", ascii, 8 * a + 40, 12, ascii, false},
        {"one pixel too wide", ascii, 8 * a + 4 - 1, 4,
         ascii.left((8 * a + 4 - 1 - 4 - dots) / a) + "...", true},
        {"prefix just fits with the dots", ascii, 3 * a + dots + 12, 12, "ABC...", true},
        {"prefix one pixel short", ascii, 3 * a + dots + 12 - 1, 12, "AB...", true},
        {"one character that does not fit", "W", 3, 4, "W...", true},
        {"nothing fits: first character", ascii, 5, 12, "A...", true},
        {"japanese fits exactly", japanese, 6 * kanji + 12, 12, japanese, false},
        {"japanese cut after three", japanese, 3 * kanji + dots + 4, 4,
         QString::fromUtf8("日本語..."), true},
        {"japanese cut after two", japanese, 3 * kanji + dots + 4 - 1, 4,
         QString::fromUtf8("日本..."), true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // in either direction.
        bool shortened = !c.shortened;
        const QString result =
            CListViewEx::FitTextToWidth(fm, c.text, c.width, c.margin, &shortened);
        QVERIFY2(result == c.expected,
                 qPrintable(QStringLiteral("%1: got '%2'").arg(c.name, result)));
        QVERIFY2(shortened == c.shortened, c.name);
    }
}

// The application font has unknown widths, so no exact cut is expected; every width is tried and
// only the rules of a valid cut are checked.
void ListViewExTest::fitTextKeepsCharactersWhole() {
    // A character outside the BMP (a surrogate pair), a decomposed が (か and
    // a combining mark) and half-width katakana with a voiced mark.
    const QFontMetrics fm(QApplication::font());
    const QString texts[] = {
        QString::fromUtf8("\xF0\xA0\xAE\xB7野家の\xF0\xA0\xAE\xB7"),
        QString::fromUtf8("か\xE3\x82\x99きくけこ"),
        QString::fromUtf8("ｶﾞｷﾞｸﾞ"),
    };
    for (const QString& text : texts) {
        const std::set<int> ends = CharacterEnds(text);
        const int full = fm.horizontalAdvance(text);
        // The margin is 4, so full + 4 is the first width with room for the whole text, and those
        // below it run through the cuts.
        for (int width = 0; width <= full + 4; ++width) {
            bool shortened = false;
            const QString result = CListViewEx::FitTextToWidth(fm, text, width, 4, &shortened);
            if (!shortened) {
                QCOMPARE(result, text);
                continue;
            }
            QVERIFY(result.endsWith(QStringLiteral("...")));
            const QString kept = result.chopped(3);
            // Lengths are in UTF-16 units. The first text has ends 2, 3, 4, 5 and 7: a kept length
            // of 1 or 6 would halve a surrogate pair, and 0 would show dots alone.
            QVERIFY2(text.startsWith(kept) && ends.count(static_cast<int>(kept.size())),
                     qPrintable(QStringLiteral("width %1 cut inside a character: '%2'")
                                    .arg(width)
                                    .arg(result)));
            // Dots after a complete text would claim a cut that did not happen.
            QVERIFY(kept.size() < text.size());
        }
    }
}

void ListViewExTest::stateBitsAndQueries() {
    ListWindow w;
    CListViewEx& list = *w.list;
    QCOMPARE(list.GetItemCount(), 10);
    QCOMPARE(list.GetItemState(3, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    // One call sets two kinds of state; the mask has to name both, since bits outside it are left
    // alone.
    QVERIFY(list.SetItemState(3, INDEXTOSTATEIMAGEMASK(2) | LVIS_SELECTED,
                              LVIS_STATEIMAGEMASK | LVIS_SELECTED));
    list.SetItemState(7, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // A mask of all bits also shows what is not set: row 3 must not have picked up the focus.
    QCOMPARE(list.GetItemState(3, ~0u), INDEXTOSTATEIMAGEMASK(2) | LVIS_SELECTED);
    QCOMPARE(list.GetItemState(7, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    QCOMPARE(list.GetSelectedCount(), 2);
    QCOMPARE(list.GetNextItem(-1, LVNI_SELECTED), 3);
    // The search starts after the given row, so passing the last hit moves on instead of finding
    // it again.
    QCOMPARE(list.GetNextItem(3, LVNI_SELECTED), 7);
    QCOMPARE(list.GetNextItem(7, LVNI_SELECTED), -1);
    QCOMPARE(list.GetNextItem(-1, LVNI_FOCUSED), 7);
    QCOMPARE(list.GetNextItem(8, LVNI_ALL), 9);
    QCOMPARE(list.GetNextItem(9, LVNI_ALL), -1);
    // Row 10 is one past the end: setting reports failure and reading gives no bits.
    QVERIFY(!list.SetItemState(10, LVIS_SELECTED, LVIS_SELECTED));
    QCOMPARE(list.GetItemState(10, ~0u), 0u);

    // Focus moves; it is never on two rows.
    list.SetItemState(2, LVIS_FOCUSED, LVIS_FOCUSED);
    QCOMPARE(list.GetItemState(7, LVIS_FOCUSED), 0u);
    // Row -1 stands for all rows, so this one call clears rows 3 and 7.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    QCOMPARE(list.GetSelectedCount(), 0);

    QCOMPARE(list.GetItemText(4, 1), QStringLiteral("name 4"));
    QCOMPARE(list.GetItemText(4, 7), QString());
    QCOMPARE(list.HitTest(w.RowPoint(4)), 4);
    QCOMPARE(list.HitTest(w.RowPoint(4, 650)), 4);  // right of the last column
    QCOMPARE(list.HitTest(QPoint(80, w.RowRect(9).bottom() + 5)), -1);

    list.DeleteAllItems();
    QCOMPARE(list.GetItemCount(), 0);
    QCOMPARE(list.GetSelectedCount(), 0);
    QCOMPARE(list.GetNextItem(-1, LVNI_FOCUSED), -1);
}

// All steps run on the same list, each from the state the last one left. "Focus moves" expects row
// 5 only because the step before put the focus there, so reordering or removing a step changes
// what later ones must report.
void ListViewExTest::programChangesAreReported() {
    ListWindow w;
    RecordingList& list = *w.list;
    struct Step {
        const char* name;
        int row;
        unsigned state;
        unsigned mask;
        std::vector<int> reported;
    };
    // A report means that a bit really changed: setting the same image again gives none, and three
    // bits changed at once on row 1 give one. When the focus moves, the row that loses it comes
    // first, hence {6, 1}. The last step names the selection outside the mask and clears a focus
    // row 3 does not have, so nothing happens.
    const Step steps[] = {
        {"state image", 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {2}},
        {"same state image again", 2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {}},
        {"selection", 4, LVIS_SELECTED, LVIS_SELECTED, {4}},
        {"focus", 5, LVIS_FOCUSED, LVIS_FOCUSED, {5}},
        {"focus moves", 6, LVIS_FOCUSED, LVIS_FOCUSED, {5, 6}},
        {"selection, focus and image at once",
         1,
         LVIS_SELECTED | LVIS_FOCUSED | INDEXTOSTATEIMAGEMASK(2),
         LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK,
         {6, 1}},
        {"selection taken away", 4, 0, LVIS_SELECTED, {4}},
        {"bits outside the mask", 3, LVIS_SELECTED, LVIS_FOCUSED, {}},
    };
    for (const Step& step : steps) {
        list.changes.clear();
        list.SetItemState(step.row, step.state, step.mask);
        QVERIFY2(list.changes == step.reported, step.name);
    }

    // Inserting and deleting rows is not a change of state.
    list.changes.clear();
    // Index 10 appends after rows 0 to 9. The state goes in with the row itself, so it must be
    // there afterwards without a report.
    list.InsertItem(10, "11", INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED,
                    LVIS_STATEIMAGEMASK | LVIS_SELECTED);
    QCOMPARE(list.GetItemState(10, LVIS_SELECTED | LVIS_STATEIMAGEMASK),
             LVIS_SELECTED | INDEXTOSTATEIMAGEMASK(1));
    list.DeleteAllItems();
    QVERIFY(list.changes.empty());
}

void ListViewExTest::clickReportsTheNewRowLast() {
    ListWindow w;
    RecordingList& list = *w.list;
    w.Click(2);
    // Only the last report is checked for the first click; the full list is compared once row 2 is
    // known to hold selection and focus.
    QCOMPARE(list.changes.back(), 2);
    list.changes.clear();
    w.Click(6);
    // Row 2 lost selection and focus, row 6 gained both: each reported once.
    QCOMPARE(list.changes, (std::vector<int>{2, 6}));

    list.changes.clear();
    // Row 6 stays selected but gives up the focus, so it counts beside the three newly selected
    // rows. Of the order, only row 9 being last is fixed.
    QTest::keyClick(list.viewport(), Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(list.changes.size(), size_t{4});  // rows 7, 8, 9 and the old focus row 6
    QCOMPARE(list.changes.back(), 9);
    QCOMPARE(list.GetNextItem(-1, LVNI_FOCUSED), 9);
}

void ListViewExTest::mouseAndKeySelection() {
    ListWindow w;
    CListViewEx& list = *w.list;
    w.Click(1);
    QCOMPARE(w.Selected(), (std::vector<int>{1}));
    // Shift extends from the row clicked last without it, row 1, and takes in row 2 between.
    w.Click(3, Qt::ShiftModifier);
    QCOMPARE(w.Selected(), (std::vector<int>{1, 2, 3}));
    w.Click(5, Qt::ControlModifier);
    QCOMPARE(w.Selected(), (std::vector<int>{1, 2, 3, 5}));
    w.Click(2, Qt::ControlModifier);
    QCOMPARE(w.Selected(), (std::vector<int>{1, 3, 5}));
    // A Ctrl click that deselects a row still moves the focus to it.
    QCOMPARE(list.GetNextItem(-1, LVNI_FOCUSED), 2);

    // A plain click drops the old set {1, 3, 5} and makes row 5 the start for the Shift keys that
    // follow.
    w.Click(5);
    QTest::keyClick(list.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(list.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(w.Selected(), (std::vector<int>{5, 6, 7}));
    // Without Shift the focus goes from 7 to 6 and the selection shrinks to that row.
    QTest::keyClick(list.viewport(), Qt::Key_Up);
    QCOMPARE(w.Selected(), (std::vector<int>{6}));
    QCOMPARE(list.GetSelectedCount(), 1);

    // The band right of the last column takes clicks too.
    w.Click(8, Qt::NoModifier, 650);
    QCOMPARE(w.Selected(), (std::vector<int>{8}));
    // A click below the last row clears the selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(80, w.RowRect(9).bottom() + 20));
    QCOMPARE(list.GetSelectedCount(), 0);
}

void ListViewExTest::spaceIsLeftToTheWindow() {
    ListWindow w;
    w.Click(4);
    w.Click(4, Qt::ControlModifier);  // focused, not selected
    // A stock Qt item view selects the current row on Space, so the row has to start focused but
    // unselected for that to show.
    QCOMPARE(w.list->GetSelectedCount(), 0);
    w.list->changes.clear();
    QTest::keyClick(w.list->viewport(), Qt::Key_Space);
    QCOMPARE(w.list->GetSelectedCount(), 0);

    // With the window's shortcut, the shortcut gets it.
    int triggered = 0;
    // Declared after the window so that it is destroyed first and leaves its parent; the window
    // would otherwise delete an object on the stack.
    QAction toggle(&w.window);
    toggle.setShortcut(QKeySequence(Qt::Key_Space));
    w.window.addAction(&toggle);
    QObject::connect(&toggle, &QAction::triggered, [&] { ++triggered; });
    QTest::keyClick(w.list->viewport(), Qt::Key_Space);
    QCOMPARE(triggered, 1);
    QCOMPARE(w.list->GetSelectedCount(), 0);
    // The log was emptied before the first Space, so this covers both key presses.
    QVERIFY(w.list->changes.empty());
}

void ListViewExTest::headerClickOnlyReports() {
    ListWindow w;
    w.list->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    w.list->changes.clear();
    QHeaderView* header = w.list->header();
    // Twenty pixels into the section keeps clear of its border, where a press would start a resize
    // instead of a click.
    const QPoint onSize(header->sectionViewportPosition(2) + 20, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, onSize);
    QCOMPARE(w.list->columnClicks, (std::vector<int>{2}));
    QVERIFY(w.list->changes.empty());
    QCOMPARE(w.Selected(), (std::vector<int>{3}));
    // The click must not sort: column 0 still counts 1 to 10 from the top.
    for (int row = 0; row < 10; ++row)
        QCOMPARE(w.list->GetItemText(row, 0), QString::number(row + 1));
}

void ListViewExTest::bandReachesTheRightEdgeOnlyWithFocus() {
    ListWindow w;
    w.Click(2);
    const QColor highlight = w.list->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = w.list->palette().color(QPalette::Active, QPalette::Base);
    // If the two colours were equal, the pixel checks below would prove nothing.
    QCOMPARE_NE(highlight, base);
    const int y = w.RowRect(2).center().y();
    const int rightEdge = w.list->viewport()->width() - 3;  // inside the focus rectangle
    QVERIFY(rightEdge > 300 + 50);                          // the window is wider than the columns

    QImage image = w.Grab();
    QCOMPARE(image.pixelColor(rightEdge, y), highlight);
    // x 200 is in column 2, whose short right-aligned number ends near 294, so the pixel is
    // background and not text.
    QCOMPARE(image.pixelColor(200, y), highlight);
    QCOMPARE(image.pixelColor(rightEdge, w.RowRect(3).center().y()), base);
    // The focus rectangle: the band's top line is not all highlight colour.
    const int top = w.RowRect(2).top();
    bool dotted = false;
    // Starts at 20 to pass the 16 pixel state image, whose colours would count as dots.
    for (int x = 20; x < rightEdge; ++x) dotted |= image.pixelColor(x, top) != highlight;
    QVERIFY(dotted);

    w.other->setFocus();
    QApplication::processEvents();
    QVERIFY(!w.list->hasFocus());
    // The selection itself stays; only its painting depends on the focus, which is why the band
    // returns below without another click.
    QCOMPARE(w.list->GetItemState(2, LVIS_SELECTED), LVIS_SELECTED);
    image = w.Grab();
    QCOMPARE(image.pixelColor(rightEdge, y), base);
    QCOMPARE(image.pixelColor(200, y), base);
    // The focus rectangle must go as well as the band, so the whole top line is plain.
    for (int x = 20; x < rightEdge; ++x) QCOMPARE(image.pixelColor(x, top), base);

    w.list->setFocus();
    QApplication::processEvents();
    QCOMPARE(w.Grab().pixelColor(rightEdge, y), highlight);
}

void ListViewExTest::stateImagesAreDrawn() {
    ListWindow w(4);
    w.list->SetItemState(1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    // An image index of 0 under the image mask takes the image away.
    w.list->SetItemState(2, 0, LVIS_STATEIMAGEMASK);
    // Keeps highlight and focus rectangle out of the pixels to be compared.
    w.other->setFocus();
    QApplication::processEvents();
    const QImage image = w.Grab();
    const QColor base = w.list->palette().color(QPalette::Active, QPalette::Base);
    const int x0 = w.RowRect(0).left();
    struct Probe {
        int row, x, y;
        QColor colour;
    };
    // Offsets are pixels within the 16 pixel image, which is drawn from the row's top left corner.
    // The point 8,7 tells the images apart: white in the empty box, black where the strokes of the
    // X cross.
    const Probe probes[] = {
        {0, 3, 2, QColor(128, 128, 128)},  // border of the empty box
        {0, 8, 7, Qt::white},              // inside it
        {0, 1, 1, base},                   // the red mask is transparent
        {1, 3, 2, QColor(128, 128, 128)},
        {1, 8, 7, Qt::black},  // middle of the X
        {1, 5, 4, Qt::black},  // its corners
        {1, 11, 10, Qt::black},
        {1, 8, 4, Qt::white},
        {2, 3, 2, base},  // no state image
        {2, 8, 7, base},
    };
    for (const Probe& p : probes) {
        const QPoint at(x0 + p.x, w.RowRect(p.row).top() + p.y);
        QVERIFY2(image.pixelColor(at) == p.colour,
                 qPrintable(QStringLiteral("row %1 at %2,%3: %4")
                                .arg(p.row)
                                .arg(p.x)
                                .arg(p.y)
                                .arg(image.pixelColor(at).name())));
    }
}

void ListViewExTest::alignmentOfShortenedTexts() {
    // Column 2 (x 160 to 300) is right-aligned; texts are drawn 6 pixels in
    // from both sides of their cell.
    ListWindow w(2);
    w.list->SetItemText(0, 2, QStringLiteral("12"));
    w.list->SetItemText(1, 2, QStringLiteral("a text far too long for its column, cut short"));
    w.other->setFocus();
    QApplication::processEvents();
    const QImage image = w.Grab();
    const QColor base = w.list->palette().color(QPalette::Active, QPalette::Base);
    // Finds the first and last x in column 2 with any pixel that is not background. A blank cell
    // gives -1 for both, which fails the lower bounds below.
    auto inkRange = [&](int row) {
        const QRect rect = w.RowRect(row);
        int first = -1, last = -1;
        for (int x = 160; x < 300; ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                if (image.pixelColor(x, y) != base) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        return std::pair{first, last};
    };
    const auto [fitFirst, fitLast] = inkRange(0);
    QVERIFY2(fitFirst > 250 && fitLast <= 300 - 6, "a text that fits is right-aligned");
    const auto [cutFirst, cutLast] = inkRange(1);
    // The text begins at 166; the few pixels allowed beyond it leave room for the blank edge of
    // the first letter.
    QVERIFY2(cutFirst >= 160 + 6 && cutFirst < 160 + 10, "a shortened text is left-aligned");
    QVERIFY(cutLast <= 300 - 6);
}

void ListViewExTest::rowsKeepTheirIndexWhateverTheRowOrder() {
    ListWindow w;
    // Odd rows only, last first.
    auto* order = new QSortFilterProxyModel;
    // Column 1 ends in the row's own index ("name 7"); column 0 is one higher and would pick the
    // even rows.
    order->setFilterKeyColumn(1);
    order->setFilterRegularExpression(QStringLiteral("[13579]$"));
    w.list->SetRowOrder(order);
    // The sizes compare as texts, which is also their numeric order here as all five have two
    // digits: 90, 70, 50, 30, 10, so rows 9, 7, 5, 3, 1.
    order->sort(2, Qt::DescendingOrder);
    QCOMPARE(w.list->GetShownCount(), 5);
    QCOMPARE(w.list->GetItemCount(), 10);
    QCOMPARE(w.list->RowAtPosition(0), 9);
    QCOMPARE(w.list->RowAtPosition(4), 1);
    QVERIFY(w.list->IsRowShown(3) && !w.list->IsRowShown(4));
    // A hidden row has no place on screen, so its rectangle is empty.
    QVERIFY(w.list->GetItemRect(4).isEmpty());

    // Clicks and keys report and select rows by their own index.
    QTest::mouseClick(w.list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w.list->GetItemRect(7, 1).center());
    QCOMPARE(w.Selected(), (std::vector<int>{7}));
    QCOMPARE(w.list->changes.back(), 7);
    QCOMPARE(w.list->HitTest(w.list->GetItemRect(5, 1).center()), 5);
    QTest::keyClick(w.list->viewport(), Qt::Key_Down);
    // Down follows the shown order, not the index: below row 7 stands row 5.
    QCOMPARE(w.list->GetNextItem(-1, LVNI_FOCUSED), 5);

    // A hidden row can carry state images but is never selected or focused.
    QVERIFY(w.list->SetItemState(4, LVIS_SELECTED | INDEXTOSTATEIMAGEMASK(2),
                                 LVIS_SELECTED | LVIS_STATEIMAGEMASK));
    // The call succeeds, yet only the image is taken over; the selected bit is dropped.
    QCOMPARE(w.list->GetItemState(4, LVIS_SELECTED | LVIS_STATEIMAGEMASK),
             INDEXTOSTATEIMAGEMASK(2));
    w.list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    // Selecting all rows reaches the five shown ones, not all ten.
    QCOMPARE(w.list->GetSelectedCount(), 5);
}

SPOOLIX_QTEST(ListViewExTest);
#include "ListViewExTest.moc"
