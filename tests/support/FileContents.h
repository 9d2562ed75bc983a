// Reading back what a test left on the disk.
#pragma once

#include <string>
#include <vector>

// The bytes of a file; empty when it cannot be read.
std::string FileContents(const std::string& path);

// The paths of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> FilesIn(const std::string& folder);
