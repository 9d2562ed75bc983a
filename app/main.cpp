#include <QApplication>
#include <sys/prctl.h>

#include <string>
#include <vector>

#include "app/SpoolixApp.h"
#include "mailbox/Settings.h"

int main(int argc, char** argv) {
    // No core file, and no other process of the user, reads the password
    // out of this one.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The switches are the program's own: read them, then overwrite every
    // password in the argument vector at once, before anything else runs.
    // Qt is given the program name only, so that it takes no value of ours
    // for an option of its own (a password "-reverse", say); its settings
    // come from its environment variables.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    HidePasswordArguments(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Spoolix"));
    CSpoolixApp app;
    if (!app.InitInstance(arguments)) return 1;
    return application.exec();
}
