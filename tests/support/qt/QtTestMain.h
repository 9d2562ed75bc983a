// One Qt Test program per subsystem: every test class registers itself with
// SPOOLIX_QTEST(ClassName); the program runs all of them, or the one named
// by its first argument (each class is its own ctest entry).
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace qtsupport {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, Factory>& Registry();

struct Registration {
    Registration(const char* name, Factory factory) { Registry()[name] = std::move(factory); }
};

}  // namespace qtsupport

#define SPOOLIX_QTEST(Class)                                    \
    static const qtsupport::Registration kRegistration_##Class( \
        #Class, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); })
