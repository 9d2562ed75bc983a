// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object is destroyed.
#pragma once

#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "spoolix");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
