/*
 * Saves the old value on construction and restores it on destruction.
 */
#include "support/ScopedEnv.h"

#include <cstdlib>
#include <utility>

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_strName(std::move(name)) {
    // The value is copied, because setenv may invalidate the pointer getenv returned.
    if (const char* previous = std::getenv(m_strName.c_str())) m_previous = previous;
    ::setenv(m_strName.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_previous) {
        ::setenv(m_strName.c_str(), m_previous->c_str(), 1);
    } else {
        ::unsetenv(m_strName.c_str());
    }
}
