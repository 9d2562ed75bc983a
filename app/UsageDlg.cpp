/*
 * Composes the usage text once, in the constructor, and turns it into Qt text on each showing. The
 * constructor lays out an empty edit, showEvent fills it and puts the cursor at the top, and
 * resizeEvent refits it through FitEditToClient.
 */
#include "app/UsageDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextCursor>

#include "app/DialogUnits.h"
#include "app/HelpTexts.h"
#include "fw/Text.h"
#include "ui/QtText.h"

namespace {

// Qt ends a line with LF alone.
QString PlainText(const std::string& sjis) {
    // Converts before replacing, so the line ends are matched in the decoded text and not in CP932
    // bytes.
    QString text = FromSjis(sjis);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

CUsageDlg::CUsageDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint) {
    m_strUsage.clear();
    for (std::string_view line : UsageLines()) {
        m_strUsage += Sjis(line);
        m_strUsage += kCrLf;
    }

    setWindowTitle(QStringLiteral("使い方"));
    setFont(FixedDialogFont());
    const CDialogUnits units(font());
    resize(units.Size(352, 196));

    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setObjectName(QStringLiteral("IDC_USAGE_TEXT"));
    m_pEdit->setReadOnly(true);
    m_pEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pEdit->setTabChangesFocus(true);
    FitEditToClient();
}

void CUsageDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored;
    // returning here keeps the reader's place in the text.
    if (event->spontaneous()) return;
    m_pEdit->setPlainText(PlainText(m_strUsage));
    FitEditToClient();
    m_pEdit->moveCursor(QTextCursor::Start);
    m_pEdit->ensureCursorVisible();
    m_pEdit->setFocus(Qt::OtherFocusReason);
}

void CUsageDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitEditToClient();
}

void CUsageDlg::keyPressEvent(QKeyEvent* event) {
    // Enter on the keypad carries KeypadModifier, so it is let through like the plain key. Other
    // combinations, and Esc, go to QDialog.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CUsageDlg::FitEditToClient() {
    // The pointer is null until the constructor has made the edit, after its call of resize().
    if (m_pEdit == nullptr) return;
    m_pEdit->setGeometry(rect());
    QTextCursor cursor = m_pEdit->textCursor();
    if (cursor.hasSelection()) {
        cursor.clearSelection();
        m_pEdit->setTextCursor(cursor);
    }
    m_pEdit->ensureCursorVisible();
}
