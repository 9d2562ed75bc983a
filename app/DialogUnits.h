// Dialog units, the measure of the dialog layouts: across, a quarter of the
// dialog font's average character width; down, an eighth of its height.
// Also the two fonts the dialogs are laid out in.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
public:
    // The units of font: the average width of the 52 ASCII letters, rounded,
    // and the font's height, both in pixels.
    explicit CDialogUnits(const QFont& font);

    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

    int X(int units) const;
    int Y(int units) const;
    QSize Size(int cx, int cy) const;
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_nBaseX;
    int m_nBaseY;
};

// The proportional Japanese font of the dialogs, 9 points.
QFont DialogFont();
// The fixed-pitch Japanese font of the usage text, 9 points: a full-width
// character is exactly two half-width characters wide.
QFont FixedDialogFont();
