// The sender and subject of a listed message as the message list shows them:
// decoded (raw 8-bit text in the charset its Content-Type declares), in
// UTF-8 and safe for one line. The list, the command line's listing and its
// selection by --from and --subject all read these.
#pragma once

#include <string>

class CDeclaredCharset;
class CMailHeader;

std::string SenderCell(const CMailHeader& record);
std::string SubjectCell(const CMailHeader& record);
// The same of a raw From or Subject value, with the message's declared
// charset (asked only for raw 8-bit text).
std::string SenderCell(const std::string& rawFrom, const CDeclaredCharset& declared);
std::string SubjectCell(const std::string& rawSubject, const CDeclaredCharset& declared);
