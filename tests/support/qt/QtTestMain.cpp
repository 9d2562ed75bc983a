/*
 * Runs the registered test classes in name order, or just the one named first on the command line,
 * and turns their summed failures into the exit code.
 */
#include "support/qt/QtTestMain.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qtsupport {

// The map is built on the first call, so static Registration objects in other source files can
// fill it before main.
std::map<std::string, Factory>& Registry() {
    static std::map<std::string, Factory> registry;
    return registry;
}

}  // namespace qtsupport

int main(int argc, char** argv) {
    // Set before QApplication is built, which picks its platform plugin then.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto& registry = qtsupport::Registry();

    // spoolix_qt_test ClassName [Qt Test options...]
    std::vector<char*> args{argv[0]};
    std::string only;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
        if (!registry.count(only)) {
            std::fprintf(stderr, "no test class %s\n", only.c_str());
            return 2;
        }
    } else {
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    }

    int failures = 0;
    for (auto& [name, factory] : registry) {
        if (!only.empty() && name != only) continue;
        std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
