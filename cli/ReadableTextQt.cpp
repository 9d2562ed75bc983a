#include <QGuiApplication>

#include "cli/ReadableText.h"
#include "ui/HtmlText.h"

std::string HtmlAsText(const std::string& html) {
    // Text layout needs a GUI application object; the "minimal" platform
    // opens no display. It lasts until the program ends.
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "minimal");
        static int argc = 1;
        static char name[] = "spoolix-cli";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    return HtmlToPlainText(html);
}
