/*
 * Shows the option summary in one word-wrapped label and sizes the window to fit it. The text is
 * built in CP932, converted to Unicode for the label and measured in the label's font before the
 * window size is fixed. There is no button, so the key handler makes Enter close the dialog.
 */
#include "app/CmdLineDlg.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>
#include <climits>

#include "app/DialogUnits.h"
#include "app/HelpTexts.h"
#include "fw/Text.h"
#include "ui/QtText.h"

CCmdLineDlg::CCmdLineDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("ｺﾏﾝﾄﾞﾗｲﾝ ｵﾌﾟｼｮﾝ"));
    setFont(DialogFont());
    const CDialogUnits units(font());

    QString text = FromSjis(OptionText());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("IDC_OPTIONS_TEXT"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(text);

    // The text's own height where the font needs more than the layout's
    // room; the window grows with it. The line end after the last line
    // shows nothing and takes no room.
    QRect area = units.Rect(7, 7, 205, 135);
    const QString shown = text.endsWith(QLatin1Char('\n')) ? text.chopped(1) : text;
    // INT_MAX leaves the rectangle open downwards, so only the width governs the wrapping.
    const int needed =
        QFontMetrics(label->font())
            .boundingRect(QRect(0, 0, area.width(), INT_MAX), Qt::TextWordWrap, shown)
            .height();
    // Where the layout gives 270 pixels and the text needs 300, label and window both grow by 30;
    // a shorter text changes neither.
    const int extra = std::max(0, needed - area.height());
    area.setHeight(area.height() + extra);
    label->setGeometry(area);
    setFixedSize(units.Size(215, 149) + QSize(0, extra));
}

std::string CCmdLineDlg::OptionText() {
    std::string text;
    for (std::string_view piece : OptionPieces()) {
        text += Sjis(piece);
        text += kCrLf;
    }
    return text;
}

void CCmdLineDlg::keyPressEvent(QKeyEvent* event) {
    // Enter on the numeric pad arrives with KeypadModifier, so both forms are accepted. Other
    // combinations, and Esc, go on to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
