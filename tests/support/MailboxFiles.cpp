/*
 * Loads each .eml file of a directory unchanged, as one string per message. The extension must
 * match in case: "a.EML" is left out.
 */
#include "support/MailboxFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<std::string> ReadMailboxDirectory(const std::string& directory) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".eml") files.push_back(entry.path());
    }
    // Directory iteration has no defined order, so sorting makes the message order repeatable.
    std::sort(files.begin(), files.end());
    std::vector<std::string> messages;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        messages.push_back(text.str());
    }
    return messages;
}
