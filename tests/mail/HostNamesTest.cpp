// Host names: which servers count as this machine, which texts name a
// server at all, and the mail exchangers of a DNS answer.
#include <gtest/gtest.h>

#include <QByteArray>

#include "mail/HostNames.h"

using namespace sollerin::mail;

namespace {

TEST(SmtpSecurity, LoopbackHosts)
{
    for (const char* host : {"localhost", "127.0.0.1", "127.1.2.3", "::1", "LOCALHOST", "::ffff:127.0.0.1"})
        EXPECT_TRUE(isLoopbackHost(QString::fromLatin1(host))) << host;
    for (const char* host : {"mail.example.test", "10.0.0.1", "128.0.0.1", "::2", "", "localhost.example.test"})
        EXPECT_FALSE(isLoopbackHost(QString::fromLatin1(host))) << host;
}

TEST(SmtpSecurity, ServerNames)
{
    for (const char* host :
         {"mail.example.test", "127.0.0.1", "::1", "localhost", "smtp-1.example.test.", "mail_in.corp", "10.0.0.1"})
        EXPECT_TRUE(isServerName(QString::fromLatin1(host))) << host;
    // Kept out of the loop above because a narrow literal would hold the ü as two UTF-8 bytes,
    // which fromLatin1 would turn into two characters.
    EXPECT_TRUE(isServerName(QStringLiteral("b\u00fccher.example")));
    for (const char* host :
         {"10.77.0.1/.localhost", "10.77.0.1#.localhost", "user@mail.example.test", "mail.example.test:25", "a b", "",
          "-bad.example", "bad-.example", "[::1]", "mail..example.test", "10.77.0.1?.localhost"})
        EXPECT_FALSE(isServerName(QString::fromLatin1(host))) << host;
}

// A DNS answer with two MX records, preference 20 then 10.
TEST(SmtpDirect, MxAnswersAreOrderedByPreference)
{
    // Builds a name in DNS wire form, each label after its length byte: "mx" becomes 02 6d 78. The
    // closing zero is added as a char, since a "\0" literal would append nothing.
    const auto name = [](std::initializer_list<const char*> labels) {
        QByteArray out;
        for (const char* label : labels)
            out += char(qstrlen(label)) + QByteArray(label);
        return QByteArray(out + '\0');
    };
    // The 12-byte header announces one question and two answers.
    QByteArray packet = QByteArray::fromHex("123481800001000200000000");
    packet += name({"example", "test"}) + QByteArray::fromHex("000f0001");
    for (const auto& [preference, host] : {std::pair{20, "backup"}, std::pair{10, "mx"}}) {
        const QByteArray target = name({host, "example", "test"});
        // c00c points back to offset 12, where the question's name starts right after the header.
        // Then come type MX, class IN and a TTL of 3600 seconds.
        packet += QByteArray::fromHex("c00c000f000100000e10");
        // The record length covers the two preference bytes as well as the name: 2 + 17 = 19 for
        // mx.example.test.
        const int length = 2 + static_cast<int>(target.size());
        packet += char(length >> 8);
        packet += char(length & 0xff);
        packet += char(preference >> 8);
        packet += char(preference & 0xff);
        packet += target;
    }
    const auto hosts =
        parseMxAnswer(reinterpret_cast<const unsigned char*>(packet.constData()), static_cast<int>(packet.size()));
    // ASSERT rather than EXPECT, because the lines below index both entries.
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0].host, QStringLiteral("mx.example.test"));
    EXPECT_EQ(hosts[1].host, QStringLiteral("backup.example.test"));
    EXPECT_EQ(hosts[0].port, 25);
    EXPECT_TRUE(parseMxAnswer(reinterpret_cast<const unsigned char*>("\x01\x02"), 2).empty());
}

} // namespace
