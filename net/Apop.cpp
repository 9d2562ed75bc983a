/*
 * Performs the APOP login as one command and one reply: the user ID is checked first, then the
 * greeting's timestamp is hashed together with the password, so that only the digest goes out.
 */
#include "net/Apop.h"

#include <openssl/evp.h>

#include <algorithm>

#include "mail/CodePage.h"
#include "net/LoginChoice.h"

namespace {

const char kCheck[] = "CPop3::Authenticate(APOP)";

}  // namespace

std::string ApopDigest(const std::string& timestamp, const std::string& password) {
    const std::string text = timestamp + password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw CBlockingSocketException(std::string(kCheck) + Utf8ToSjis("\n MD5を計算できません"));
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first, so byte 0x3A becomes "3a"; MD5's 16 bytes give 32 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

void ApopLogIn(CPop3& pop3, const std::string& user, const std::string& password) {
    pop3.BeginLogin("APOP");
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and count as
    // control characters.
    const bool plainUser = std::none_of(user.begin(), user.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (!plainUser) {
        throw CBlockingSocketException(std::string(kCheck) +
                                       Utf8ToSjis("\n APOPではスペースや制御文字を含むユーザーIDを送れません"));
    }
    const std::string timestamp = ApopTimestamp(pop3.Greeting());
    pop3.SendLoginLine("APOP " + user + " " + ApopDigest(timestamp, password));
    std::string data;
    switch (pop3.ReadLoginReply(&data)) {
        case CPop3::LoginReply::Ok:
            pop3.EndLogin();
            return;
        case CPop3::LoginReply::Refused:
            // A refusal throws, so no break follows.
            pop3.RefusedLogin(kCheck);
        case CPop3::LoginReply::Challenge:
            break;
    }
    // APOP has no challenge step, so a "+ " reply is reported as a broken login.
    pop3.BrokenLogin(kCheck, "+ " + data);
}
