/*
 * Turns the command line into a CSettings and afterwards blanks the password in argv. ParseOptions
 * and HidePasswordArguments both walk the arguments through ForEachSwitch, so the value blanked is
 * the very one read as the password. The blanking has to come second, since ParseOptions reads its
 * values straight out of argv.
 */
#include "mailbox/Settings.h"

#include <climits>

#include "fw/Text.h"

namespace {

const char kTimeoutRefused[] =
    "/T の値 \"%s\" は使えません。応答を待つ時間は1秒以上で指定してください (%d 秒で続けます)。";

// toupper of the C locale, whatever locale the process runs in.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int AtoI(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Held one above INT_MAX, so that a long row of digits cannot overflow and INT_MIN stays
        // within reach: "-2147483648" comes out as itself, while "2147483648" is cut to 2147483647
        // below.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

namespace {

// Calls take(letter, value index) for every switch with its value, in the
// order ParseOptions reads them.
template <typename Take>
void ForEachSwitch(int argc, const char* const argv[], Take take) {
    int j = 1;
    while (j < argc) {
        const char* arg = argv[j];
        // A switch in last place has no value and is passed over. What follows a switch is its
        // value even if it looks like a switch: "/H /U bob" sets the server to "/U" and skips
        // "bob".
        if ((arg[0] == '-' || arg[0] == '/') && j + 1 < argc) {
            take(AsciiUpper(arg[1]), j + 1);
            j += 2;
        } else {
            j += 1;
        }
    }
}

}  // namespace

std::vector<std::string> ParseOptions(int argc, const char* const argv[], CSettings& settings) {
    std::vector<std::string> refused;
    ForEachSwitch(argc, argv, [&](char letter, int index) {
        const char* value = argv[index];
        switch (letter) {
            case 'H':
                settings.m_strServer = value;
                break;
            case 'U':
                settings.m_strUser = value;
                break;
            case 'P':
                settings.m_strPassword = value;
                break;
            case 'L':
                settings.m_nBodyLines = AtoI(value);
                break;
            case 'T':
                // No wait can end within no time: every connection would fail.
                if (AtoI(value) >= 1) {
                    settings.m_nTimeout = AtoI(value);
                } else {
                    refused.push_back(FormatSjis(kTimeoutRefused, value, settings.m_nTimeout));
                }
                break;
            default:
                break;
        }
    });
    if (!settings.m_strServer.empty() && !settings.m_strUser.empty()) {
        settings.m_bAutoConnect = true;
    }
    return refused;
}

void HidePasswordArguments(int argc, char* argv[]) {
    ForEachSwitch(argc, argv, [&](char letter, int index) {
        // A repeated /P is blanked each time, not just the one that won.
        if (letter != 'P') return;
        for (char* p = argv[index]; *p; ++p) *p = '\0';
    });
}
