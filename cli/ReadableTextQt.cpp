#include <QGuiApplication>
#include <cstdio>

#include "cli/ReadableText.h"
#include "ui/HtmlText.h"

std::string HtmlAsText(const std::string& html) {
    // Text layout needs a GUI application object; the "minimal" platform
    // opens no display. It lasts until the program ends.
    if (!QCoreApplication::instance()) {
        // Qt's notes about the environment (no runtime directory, fonts)
        // are not the program's to say; only its failures are.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::fprintf(stderr, "spoolix-cli: %s\n", text.toLocal8Bit().constData());
            }
        });
        qputenv("QT_QPA_PLATFORM", "minimal");
        static int argc = 1;
        static char name[] = "spoolix-cli";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    return HtmlToPlainText(html);
}
