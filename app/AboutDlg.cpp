/*
 * Builds a fixed-size version dialog entirely in its constructor. Positions come from dialog units
 * measured on the dialog's font, so the font is set before anything is placed. Qt's parent
 * ownership deletes the child widgets with the dialog, and OK ends it with Accepted.
 */
#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/DialogUnits.h"
#include "app/HelpTexts.h"

namespace {

constexpr int kIconSize = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(Spoolix)"));
    setFont(DialogFont());
    const CDialogUnits units(font());
    setFixedSize(units.Size(217, 55));

    // The icon keeps its own size, as an icon control does, inside a raised
    // double border.
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFrameStyle(QFrame::WinPanel | QFrame::Raised);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QIcon(QStringLiteral(":/app/spoolix-32.png")).pixmap(kIconSize, kIconSize));
    // The frame is drawn inside the label's own rectangle, so its width is added once for each
    // side: with a frame 2 pixels wide the label is 32 + 4 = 36 pixels square and the icon is not
    // clipped.
    const int border = 2 * icon->frameWidth();
    icon->setGeometry(units.X(11), units.Y(17), kIconSize + border, kIconSize + border);

    auto* version = new QLabel(QString::fromUtf8(kVersionText.data(), kVersionText.size()), this);
    version->setObjectName(QStringLiteral("version"));
    version->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    version->setAlignment(Qt::AlignCenter);
    version->setGeometry(units.Rect(40, 10, 119, 12));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setDefault(true);
    ok->setGeometry(units.Rect(178, 7, 32, 14));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
