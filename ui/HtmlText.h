// HTML from a message turned into plain text with Qt's own HTML support, for
// the readable preview. Nothing the HTML refers to (images, style sheets) is
// loaded, neither from the network nor from local files.
#pragma once

#include <string>

// UTF-8 HTML to UTF-8 plain text: paragraphs and line breaks become line
// breaks, scripts and styles are dropped, images leave nothing behind.
std::string HtmlToPlainText(const std::string& html);
