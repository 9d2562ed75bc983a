#include <gtest/gtest.h>

#include <string>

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
        ASSERT_TRUE(ParseServerAddress(c.setting, address)) << c.setting;
        EXPECT_EQ(address.m_strHost, c.host) << c.setting;
        EXPECT_EQ(address.m_nPort, c.port) << c.setting;
        EXPECT_EQ(address.m_transport, c.transport) << c.setting;
    }
}

TEST(ServerAddress, RefusedForms) {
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
        CServerAddress address{"unchanged", 7, kTls};
        EXPECT_FALSE(ParseServerAddress(setting, address)) << setting;
        EXPECT_EQ(address.m_strHost, "unchanged") << setting;
        EXPECT_EQ(address.m_nPort, 7) << setting;
        EXPECT_EQ(address.m_transport, kTls) << setting;
    }
}

}  // namespace
