#include <QColor>
#include <QImage>
#include <QTest>
#include <set>

#include "support/qt/QtTestMain.h"

namespace {

// The standard 16-colour palette the images are drawn in.
const QRgb kPalette[] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
const QRgb kGrey = qRgb(192, 192, 192);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kDarkGreen = qRgb(0, 128, 0);

bool InPalette(QRgb rgb) {
    for (QRgb entry : kPalette) {
        if (entry == rgb) return true;
    }
    return false;
}

// The opaque colours of a part of an image; transparent pixels are left out.
std::set<QRgb> Colours(const QImage& image, const QRect& area) {
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) colours.insert(pixel);
        }
    }
    return colours;
}

}  // namespace

class ArtworkTest : public QObject {
    Q_OBJECT

private slots:
    // Six 16x15 buttons on light grey, told apart by their colours:
    // connect (black cable), refresh (green arrows), disconnect (cable and
    // red X), delete marked (red X alone), toggle mark (black tick), about
    // (yellow and black).
    void toolbarBitmap() {
        const QImage image(QStringLiteral(":/app/toolbar.bmp"));
        QCOMPARE(image.size(), QSize(96, 15));
        QVERIFY(image.colorCount() > 0 && image.colorCount() <= 16);
        QCOMPARE(image.pixel(0, 0), kGrey);
        const struct {
            std::set<QRgb> has;
            std::set<QRgb> hasNot;
        } buttons[] = {
            {{kBlack}, {kRed, kYellow}},              // connect
            {{kDarkGreen}, {kBlack, kRed, kYellow}},  // refresh
            {{kBlack, kRed}, {kYellow}},              // disconnect
            {{kRed}, {kBlack, kYellow}},              // delete marked
            {{kBlack}, {kRed, kYellow}},              // toggle mark
            {{kBlack, kYellow}, {kRed}},              // about
        };
        for (int i = 0; i < 6; ++i) {
            const std::set<QRgb> colours = Colours(image, QRect(16 * i, 0, 16, 15));
            QVERIFY(colours.count(kGrey));
            for (QRgb rgb : colours) QVERIFY(InPalette(rgb));
            for (QRgb rgb : buttons[i].has) QVERIFY2(colours.count(rgb), "colour");
            for (QRgb rgb : buttons[i].hasNot) QVERIFY(!colours.count(rgb));
        }
        // The tick is black on grey and nothing else.
        QCOMPARE(Colours(image, QRect(64, 0, 16, 15)).size(), size_t(2));
    }

    void frameIcon() {
        const QImage small(QStringLiteral(":/app/spoolix-16.png"));
        const QImage large(QStringLiteral(":/app/spoolix-32.png"));
        const QImage desktop(QStringLiteral(":/app/spoolix-128.png"));
        QCOMPARE(small.size(), QSize(16, 16));
        QCOMPARE(large.size(), QSize(32, 32));
        QCOMPARE(desktop.size(), QSize(128, 128));
        for (const QImage* image : {&small, &large}) {
            const std::set<QRgb> colours = Colours(*image, image->rect());
            QVERIFY(colours.size() <= 16);
            for (QRgb rgb : colours) QVERIFY(InPalette(rgb));
            // White label, red mark and X, green arrow, grey bin.
            for (QRgb rgb : {qRgb(255, 255, 255), kRed, qRgb(0, 255, 0), kGrey}) {
                QVERIFY(colours.count(rgb));
            }
            QCOMPARE(qAlpha(image->pixel(0, image->height() - 1)), 0);  // transparent corner
        }
        // The desktop picture is the 32x32 icon, each pixel made 4x4.
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                QCOMPARE(desktop.pixel(x, y), large.pixel(x / 4, y / 4));
            }
        }
    }
};

SPOOLIX_QTEST(ArtworkTest);

#include "ArtworkTest.moc"
