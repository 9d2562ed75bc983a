/*
 * Converts layout positions in dialog units into pixels for one font. The font is measured once,
 * on construction, and later conversions scale by that result, so a dialog must have its final
 * font before its units are taken.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Division truncates towards zero, so half the divisor is first added in the direction of the
    // sign: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and with -7 it gives (-42 - 2) / 4 = -11. This
    // needs a positive c.
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

QFont JapaneseFont(const QStringList& families, QFont::StyleHint hint, bool fixedPitch) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setFixedPitch(fixedPitch);
    font.setPointSize(9);
    return font;
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the width of 52 letters by 26 gives twice the average, and adding 1 before halving
    // rounds it: 390 pixels give (15 + 1) / 2 = 8.
    m_nBaseX = (width / 26 + 1) / 2;
    m_nBaseY = metrics.height();
}

int CDialogUnits::X(int units) const { return MulDiv(units, m_nBaseX, 4); }

int CDialogUnits::Y(int units) const { return MulDiv(units, m_nBaseY, 8); }

QSize CDialogUnits::Size(int cx, int cy) const { return QSize(X(cx), Y(cy)); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

QFont DialogFont() {
    return JapaneseFont({QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
                         QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                         QStringLiteral("TakaoPGothic")},
                        QFont::SansSerif, false);
}

QFont FixedDialogFont() {
    return JapaneseFont({QStringLiteral("IPAGothic"), QStringLiteral("IPAゴシック"),
                         QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("VL Gothic"),
                         QStringLiteral("TakaoGothic")},
                        QFont::TypeWriter, true);
}
