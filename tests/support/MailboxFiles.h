// A mailbox kept as files: every *.eml file of a directory, in file name
// order, as raw message texts.
#pragma once

#include <string>
#include <vector>

// Throws std::filesystem::filesystem_error when the directory cannot be read.
std::vector<std::string> ReadMailboxDirectory(const std::string& directory);
