/*
 * Reads whole files and lists folders for tests, reporting failure as an empty result rather than
 * an exception.
 */
#include "support/FileContents.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // When the folder cannot be opened, error is set and the loop sees no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}
