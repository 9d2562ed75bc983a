#include "ui/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

CFindBar::CFindBar(QWidget* parent)
    : QWidget(parent), m_pField(new QLineEdit(this)), m_pCount(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QString::fromUtf8("検索:"), this));
    m_pField->setPlaceholderText(QString::fromUtf8("差出人または題名"));
    m_pField->setClearButtonEnabled(true);
    m_pField->installEventFilter(this);
    layout->addWidget(m_pField, 1);
    m_pCount->setTextFormat(Qt::PlainText);
    layout->addWidget(m_pCount);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(QString::fromUtf8("閉じる (Esc)"));
    close->setAutoRaise(true);
    layout->addWidget(close);
    connect(close, &QToolButton::clicked, this, &CFindBar::Close);
    connect(m_pField, &QLineEdit::textChanged, this, &CFindBar::TextChanged);
    hide();
}

void CFindBar::Open() {
    show();
    m_pField->setFocus(Qt::ShortcutFocusReason);
    m_pField->selectAll();
}

void CFindBar::Close() {
    m_pField->clear();
    hide();
    emit Closed();
}

void CFindBar::SetCount(int shown, int total) {
    m_pCount->setText(QString::fromUtf8("%1 / %2 件").arg(shown).arg(total));
}

QString CFindBar::CountText() const { return m_pCount->text(); }

bool CFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
