// The sender and subject of a listed message as the message list shows them:
// decoded (raw 8-bit text in the charset its Content-Type declares), in
// UTF-8 and safe for one line. The list, the command line's listing and its
// selection by --from and --subject all read these.
#pragma once

#include <string>

class CMailHeader;

std::string SenderCell(const CMailHeader& record);
std::string SubjectCell(const CMailHeader& record);
