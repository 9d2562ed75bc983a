/*
 * Words and colours the note on an incomplete listing, and hides itself once the listing is
 * complete.
 */
#include "ui/ListNotice.h"

#include <QPalette>

CListNotice::CListNotice(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setMargin(4);
    setAutoFillBackground(true);
    // The colours of a tool tip: a note, not a part of the list.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::ToolTipBase));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ToolTipText));
    setPalette(colours);
    hide();
}

// Show(0, 50) says that none of 50 was fetched, Show(20, 50) that numbers 1 to 20 were; Show(50,
// 50) and Show(0, 0) hide the note and drop its text.
void CListNotice::Show(int records, int messages) {
    if (records >= messages) {
        hide();
        clear();
        return;
    }
    if (records == 0) {
        setText(QString::fromUtf8("一覧は途中までです: サーバーの %1 通のうち、1 通も取得していません")
                    .arg(messages));
    } else {
        setText(QString::fromUtf8("一覧は途中までです: サーバーの %1 通のうち、1〜%2 番だけを取得しました")
                    .arg(messages)
                    .arg(records));
    }
    show();
}
