#include <QApplication>

#include "app/SpoolixApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Spoolix"));
    CSpoolixApp app;
    if (!app.InitInstance(QCoreApplication::arguments())) return 1;
    return application.exec();
}
