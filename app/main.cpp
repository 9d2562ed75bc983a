#include <QApplication>

#include "app/SpoolixApp.h"
#include "mailbox/Settings.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spoolix"));
    const QStringList arguments = QCoreApplication::arguments();
    // A password given with /P is not left readable in the process list.
    HidePasswordArguments(argc, argv);
    CSpoolixApp app;
    if (!app.InitInstance(arguments)) return 1;
    return application.exec();
}
