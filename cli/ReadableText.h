// HTML of a message as plain text for show, with Qt's HTML support (the
// preview's conversion): no display is opened, nothing the HTML refers to
// is loaded.
#pragma once

#include <string>

std::string HtmlAsText(const std::string& html);
