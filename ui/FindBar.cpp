/*
 * Shows a search field, a box for marked mails only and a count, and reports changes by signals;
 * the filtering itself is left to the receivers. Closing first resets both inputs, so the
 * receivers hear that the filter is gone before Closed arrives.
 */
#include "ui/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

CFindBar::CFindBar(QWidget* parent)
    : QWidget(parent),
      m_pField(new QLineEdit(this)),
      m_pMarkedOnly(new QCheckBox(this)),
      m_pCount(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QString::fromUtf8("検索(&N):"), this);
    label->setBuddy(m_pField);
    layout->addWidget(label);
    m_pField->setPlaceholderText(QString::fromUtf8("差出人または題名"));
    m_pField->setClearButtonEnabled(true);
    // Sends the field's key presses through eventFilter first, where Escape closes the bar.
    m_pField->installEventFilter(this);
    layout->addWidget(m_pField, 1);
    m_pMarkedOnly->setFocusPolicy(Qt::TabFocus);
    // Gives the box its label, which always includes the count.
    SetMarkedCount(0);
    layout->addWidget(m_pMarkedOnly);
    m_pCount->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pCount);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QString::fromUtf8("閉じる (Esc)"));
    close->setAutoRaise(true);
    layout->addWidget(close);
    connect(close, &QToolButton::clicked, this, &CFindBar::Close);
    connect(m_pField, &QLineEdit::textChanged, this, &CFindBar::TextChanged);
    connect(m_pMarkedOnly, &QCheckBox::toggled, this, &CFindBar::MarkedOnlyChanged);
    hide();
}

void CFindBar::Open() {
    show();
    m_pField->setFocus(Qt::ShortcutFocusReason);
    m_pField->selectAll();
}

// Unlike Open, leaves the focus and the search text's selection alone.
void CFindBar::Reveal() { show(); }

void CFindBar::Close() {
    m_pField->clear();
    m_pMarkedOnly->setChecked(false);
    hide();
    emit Closed();
}

void CFindBar::SetCount(int shown, int total) {
    m_pCount->setText(QString::fromUtf8("%1 / %2 件").arg(shown).arg(total));
}

void CFindBar::SetMarkedCount(int marked) {
    m_pMarkedOnly->setText(QString::fromUtf8("マークしたメールだけ表示(&K) (%1 通)").arg(marked));
}

// QCheckBox emits toggled only on a real change, so setting the present value again sends no
// signal.
void CFindBar::SetMarkedOnly(bool on) { m_pMarkedOnly->setChecked(on); }

bool CFindBar::IsMarkedOnly() const { return m_pMarkedOnly->isChecked(); }

QString CFindBar::CountText() const { return m_pCount->text(); }

bool CFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close();
        // True ends the handling here, so the line edit never sees this Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
