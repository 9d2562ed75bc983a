#include <gtest/gtest.h>

#include <string>

#include "mail/CodePage.h"
#include "net/ServerAddress.h"

namespace {

using Transport = CServerAddress::Transport;
constexpr Transport kPlain = Transport::Plain;
constexpr Transport kStls = Transport::Stls;
constexpr Transport kTls = Transport::Implicit;

TEST(ServerAddress, AcceptedForms) {
    struct Case {
        std::string setting;
        std::string host;
        unsigned short port;
        Transport transport;
    };
    const Case cases[] = {
        {"mail.example.com", "mail.example.com", 110, kPlain},
        {"mail.example.com:1110", "mail.example.com", 1110, kPlain},
        {"192.0.2.7", "192.0.2.7", 110, kPlain},
        {"192.0.2.7:65535", "192.0.2.7", 65535, kPlain},
        {"localhost:1", "localhost", 1, kPlain},
        {"mail.example.com:00110", "mail.example.com", 110, kPlain},
        {"[::1]", "::1", 110, kPlain},
        {"[2001:db8::25]:1110", "2001:db8::25", 1110, kPlain},
        {"[fe80::1%eth0]:110", "fe80::1%eth0", 110, kPlain},
        {"[::ffff:192.0.2.7]", "::ffff:192.0.2.7", 110, kPlain},
        {"2001:db8::25", "2001:db8::25", 110, kPlain},
        {"::1", "::1", 110, kPlain},
        {"pop3://mail.example.com", "mail.example.com", 110, kStls},
        {"pop3://mail.example.com:2110/", "mail.example.com", 2110, kStls},
        {"POP3://mail.example.com/", "mail.example.com", 110, kStls},
        {"pop3://[2001:db8::25]:1110", "2001:db8::25", 1110, kStls},
        {"pop3s://mail.example.com", "mail.example.com", 995, kTls},
        {"pop3s://mail.example.com:1995", "mail.example.com", 1995, kTls},
        {"Pop3S://[::1]/", "::1", 995, kTls},
        {"pop3s://pop.gmail.com", "pop.gmail.com", 995, kTls},
        {"pop3s://127.0.0.1", "127.0.0.1", 995, kTls},
        {"pop3s://127.0.0.1:110", "127.0.0.1", 110, kTls},
        {"pop3s://[2001:db8::25]:1995/", "2001:db8::25", 1995, kTls},
        {"pop3s://[fe80::1%eth0]", "fe80::1%eth0", 995, kTls},
        {" pop3s://localhost:995 ", "localhost", 995, kTls},
        {"pop3://[::1]", "::1", 110, kStls},
        {"pop3://127.0.0.1:995", "127.0.0.1", 995, kStls},
        {" pop3://pop.example.ne.jp ", "pop.example.ne.jp", 110, kStls},
        {"pop3://192.0.2.7:110/", "192.0.2.7", 110, kStls},
        {"  mail.example.com\t", "mail.example.com", 110, kPlain},
    };
    for (const Case& c : cases) {
        CServerAddress address;
        // Stops the test at a refused setting, because the fields compared below would then hold
        // no parsed values.
        ASSERT_TRUE(ParseServerAddress(c.setting, address)) << c.setting;
        EXPECT_EQ(address.m_strHost, c.host) << c.setting;
        EXPECT_EQ(address.m_nPort, c.port) << c.setting;
        EXPECT_EQ(address.m_transport, c.transport) << c.setting;
    }
}

TEST(ServerAddress, RefusedForms) {
    // Ports must be plain digits from 1 to 65535, so 0, 65536, "+110" and "11a" all fail. Brackets
    // accept an IPv6 address and nothing else, and after a scheme such an address must have them.
    // A slash needs a scheme before it and nothing but parameters after it. Outer blanks are
    // trimmed, but a line end is not. The entry with a NUL passes its length, 4 + 1 + 12 = 17,
    // because the literal would otherwise stop after "mail" and be a valid host.
    const std::string refused[] = {
        "",
        "   ",
        ":110",
        "mail.example.com:",
        "mail.example.com:0",
        "mail.example.com:65536",
        "mail.example.com:99999999999",
        "mail.example.com:-1",
        "mail.example.com:+110",
        "mail.example.com:11a",
        "mail.example.com:110x",
        "mail.example.com:110/",
        "mail.example.com/",
        "[::1",
        "[]",
        "[]:110",
        "[::1]x",
        "[::1]:",
        "[::1]:0",
        "[mail.example.com]",
        "[192.0.2.7]",
        "a:b:c",
        "2001:db8::25:1110:x",
        "pop3://",
        "pop3:///",
        "pop3://:110",
        "pop3://mail.example.com/INBOX",
        "pop3://mail.example.com//",
        "pop3://alice@mail.example.com",
        "alice@mail.example.com",
        "alice:secret@mail.example.com:110",
        "imap://mail.example.com",
        "pop://mail.example.com",
        "pop3s:mail.example.com",
        "pop3s://",
        "pop3s:///",
        "pop3s://:995",
        "pop3s://mail.example.com:0",
        "pop3s://mail.example.com:995x",
        "pop3s://mail.example.com/INBOX",
        "pop3s://alice@mail.example.com",
        "pop3s://[::1",
        "pop3s://[192.0.2.7]:995",
        "pop3s://2001:db8::25",
        "pop3://2001:db8::25:1110",
        "pop3s:// mail.example.com",
        "pop3s://mail.example.com:995 x",
        "pops://mail.example.com",
        "mail example.com",
        "mail.example.com\r\n",
        std::string("mail\0.example.com", 17),
        "mail\x7f.example.com",
        "pop3://mail\t.example.com",
    };
    for (const std::string& setting : refused) {
        CServerAddress address;
        // Values set in advance show that a refusal writes nothing, not even the parts read before
        // the error was met, such as the host in "mail.example.com:0".
        address.m_strHost = "unchanged";
        address.m_nPort = 7;
        address.m_transport = kTls;
        EXPECT_FALSE(ParseServerAddress(setting, address)) << setting;
        EXPECT_EQ(address.m_strHost, "unchanged") << setting;
        EXPECT_EQ(address.m_nPort, 7) << setting;
        EXPECT_EQ(address.m_transport, kTls) << setting;
    }
}

// 32 bytes, 0x00 to 0x1F: the digest "sha256:00:01:...:1F".
std::string Digest0To31() {
    std::string digest;
    // Built byte by byte because the first byte is 0, which would end a string made from a literal
    // at once.
    for (int i = 0; i < 32; ++i) digest += static_cast<char>(i);
    return digest;
}

TEST(ServerAddress, Parameters) {
    const std::string hex = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    std::string colons;
    // Puts a colon before each pair of digits but the first, which turns 64 digits into
    // "00:01:...:1F" with 31 colons.
    for (size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
    struct Case {
        std::string setting;
        std::string host;
        Transport transport;
        std::string auth;
        std::string fingerprint;
        std::string ca;
    };
    // Parameter names and the sha256 prefix may be in either letter case, and auth values are
    // stored in capitals. The prefix and the colons of a fingerprint are optional, and the result
    // is the 32 raw bytes, not the digits. Parameters are split before % escapes are decoded:
    // "a%26b%3Fc.pem" becomes "a&b?c.pem", where decoding first would have cut the path at the
    // "&".
    const Case cases[] = {
        {"pop3s://outlook.office365.com?auth=xoauth2", "outlook.office365.com", kTls, "XOAUTH2", "", ""},
        {"pop3s://pop.gmail.com/?AUTH=OAuthBearer", "pop.gmail.com", kTls, "OAUTHBEARER", "", ""},
        {"mail.example.jp?auth=apop", "mail.example.jp", kPlain, "APOP", "", ""},
        {"mail.example.jp:110?auth=user", "mail.example.jp", kPlain, "USER", "", ""},
        {"[::1]:110?auth=scram-sha-256", "::1", kPlain, "SCRAM-SHA-256", "", ""},
        {"pop3://h?auth=SCRAM-SHA-1-PLUS", "h", kStls, "SCRAM-SHA-1-PLUS", "", ""},
        {"pop3s://h?fingerprint=sha256:" + colons, "h", kTls, "", Digest0To31(), ""},
        {"pop3s://h?fingerprint=SHA256:" + hex, "h", kTls, "", Digest0To31(), ""},
        {"pop3s://h?fingerprint=" + hex, "h", kTls, "", Digest0To31(), ""},
        {"h?fingerprint=sha256%3A" + colons + "&auth=cram-md5", "h", kPlain, "CRAM-MD5",
         Digest0To31(), ""},
        {"pop3://h:2110/?ca=/etc/ssl/home-ca.pem&auth=plain", "h", kStls, "PLAIN", "",
         "/etc/ssl/home-ca.pem"},
        {"pop3s://h?ca=/tmp/a%26b%3Fc.pem", "h", kTls, "", "", "/tmp/a&b?c.pem"},
        {" pop3s://h?auth=login ", "h", kTls, "LOGIN", "", ""},
    };
    for (const Case& c : cases) {
        CServerAddress address;
        // Success must not write to the error text, so the return value is what tells the outcome.
        std::string error = "untouched";
        ASSERT_TRUE(ParseServerAddress(c.setting, address, &error)) << c.setting << ": " << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(address.m_strHost, c.host) << c.setting;
        EXPECT_EQ(address.m_transport, c.transport) << c.setting;
        EXPECT_EQ(address.m_strAuth, c.auth) << c.setting;
        EXPECT_EQ(address.m_strFingerprint, c.fingerprint) << c.setting;
        EXPECT_EQ(address.m_strCaFile, c.ca) << c.setting;
        // Either a fingerprint or a CA file counts as a pin; an auth parameter alone does not.
        EXPECT_EQ(address.HasTrustPin(), !c.fingerprint.empty() || !c.ca.empty()) << c.setting;
    }
}

TEST(ServerAddress, BadParametersAreNamed) {
    // A valid fingerprint that the cases below spoil in one way each: substr(2) leaves 62 digits,
    // adding "aa" makes 66, and substr(1) + "g" keeps the length of 64 but ends in a letter that
    // is not hexadecimal.
    const std::string hex = std::string(64, 'a');
    struct Case {
        std::string setting;
        std::string error;  // UTF-8 here; a part of the CP932 text
    };
    // The messages quote a bad value as it was written but an unknown name in capitals, so
    // "user=alice" is reported as USER. A closing "&" leaves an empty last parameter, which is
    // refused for not having the form name=value.
    const Case cases[] = {
        {"h?auth=kerberos", "auth=kerberos のログイン方式は使えません (使えるのは USER, APOP, PLAIN"},
        {"h?auth=", "auth= のログイン方式は使えません"},
        {"h?user=alice", "知らないパラメータ「USER」"},
        {"h?auth=user&auth=apop", "パラメータ AUTH が二度あります"},
        {"h?auth", "「auth」は 名前=値 の形ではありません"},
        {"h?=x", "は 名前=値 の形ではありません"},
        {"h?auth=plain&", "は 名前=値 の形ではありません"},
        {"h?ca=", "ca= にはCA証明書のファイル(PEM)のパスを指定してください"},
        {"h?ca=%zz", "パラメータ CA の値に正しくない%エスケープがあります"},
        {"h?ca=a%2", "パラメータ CA の値に正しくない%エスケープがあります"},
        {"h?fingerprint=sha256:" + hex.substr(2), "fingerprint=sha256:aaa"},
        {"h?fingerprint=sha1:" + hex, "が正しくありません (sha256: と16進64桁"},
        {"h?fingerprint=" + hex + "aa", "が正しくありません"},
        {"h?fingerprint=aa::" + hex.substr(4), "が正しくありません"},
        {"h?fingerprint=:" + hex, "が正しくありません"},
        {"h?fingerprint=" + hex.substr(1) + "g", "が正しくありません"},
        {"h?fingerprint=" + hex + "&ca=/x.pem", "fingerprint と ca は同時に指定できません"},
    };
    for (const Case& c : cases) {
        CServerAddress address;
        address.m_strHost = "unchanged";
        std::string error;
        EXPECT_FALSE(ParseServerAddress(c.setting, address, &error)) << c.setting;
        EXPECT_EQ(address.m_strHost, "unchanged") << c.setting;
        // The text arrives in CP932 and is converted before the search, as the expected parts are
        // UTF-8. Searching for a part leaves the rest of the wording free to change.
        EXPECT_NE(SjisToUtf8(error).find(c.error), std::string::npos)
            << c.setting << ": " << SjisToUtf8(error);
    }
    // A form that is wrong before its parameters says nothing of them.
    CServerAddress address;
    // One string serves both calls: a wrong scheme and a port of 0 are refused without a text,
    // although "auth=user" is valid. A caller must therefore be ready for a refusal that leaves
    // its error string as it was.
    std::string error = "untouched";
    EXPECT_FALSE(ParseServerAddress("imap://h?auth=user", address, &error));
    EXPECT_FALSE(ParseServerAddress("h:0?auth=user", address, &error));
    EXPECT_EQ(error, "untouched");
}

}  // namespace
