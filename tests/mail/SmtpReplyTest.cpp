// Whose fault a failed submission is, from what the server said at which
// command: one row per kind of reply real servers give.
#include <gtest/gtest.h>

#include "mail/SmtpReply.h"

using namespace sollerin::mail;

namespace {

struct ReplyCase {
    const char* name;
    SmtpStage stage;
    int code; // 0: no final reply to the last command
    const char* text;
    bool deferredBeside; // another recipient was turned away for now
    bool endWent; // the message's end was handed over
    bool endHeld; // the message's end was held back here
    SmtpFault fault;
    bool settled;
    bool forGood;
    bool slowDown;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Replies : public ::testing::TestWithParam<ReplyCase> { };

TEST_P(Replies, NameWhoseFaultTheFailureIs)
{
    const ReplyCase& c = GetParam();
    SmtpExchange e;
    e.stage = c.stage;
    e.replied = c.code != 0;
    e.code = c.code ? c.code : 354; // without a final reply the last one seen is DATA's go-ahead
    e.text = QString::fromUtf8(c.text);
    e.recipient = QStringLiteral("bob@example.test");
    e.recipientsDeferred = c.deferredBeside;
    e.endHandedOver = c.endWent;
    e.endHeldBack = c.endHeld;
    const SmtpVerdict v = classifyReply(e);
    EXPECT_EQ(v.fault, c.fault);
    EXPECT_EQ(v.settled, c.settled);
    EXPECT_EQ(v.forGood, c.forGood);
    EXPECT_EQ(v.slowDown, c.slowDown);
}

using S = SmtpStage;
using F = SmtpFault;

INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(
        // The greeting and EHLO, STARTTLS, AUTH: the server's, never settled by the reply alone.
        ReplyCase{"GreetingRefused", S::Connect, 554, "5.7.1 No service", false, false, false, F::Server, false, false,
                  false},
        ReplyCase{"GreetingClosing", S::Connect, 421, "4.3.2 Too many connections", false, false, false, F::Server,
                  false, false, true},
        ReplyCase{"LoginRefused", S::Login, 535, "5.7.8 Bad credentials", false, false, false, F::Server, false, false,
                  false},
        ReplyCase{"TlsClosing", S::Tls, 421, "4.7.0 TLS not available", false, false, false, F::Server, false, false,
                  true},
        // MAIL: the sender's; 451 there asks to slow down.
        ReplyCase{"SenderBlocked", S::MailFrom, 550, "5.7.1 Sender blocked", false, false, false, F::Sender, false,
                  false, false},
        ReplyCase{"SenderLater", S::MailFrom, 451, "4.3.0 Try later", false, false, false, F::Sender, false, false,
                  true},
        // RCPT refused for good: the recipient's, unless the reply is about the sender or this machine.
        ReplyCase{"RecipientUnknown", S::RcptTo, 550, "5.1.1 <bob@example.test>: Recipient address rejected", false,
                  false, false, F::Recipient, true, true, false},
        ReplyCase{"RecipientNamedInOtherCase", S::RcptTo, 550, "<BOB@Example.test>: User unknown", false, false, false,
                  F::Recipient, true, true, false},
        ReplyCase{"RecipientUnknownBesideADeferredOne", S::RcptTo, 550, "5.1.1 No such user", true, false, false,
                  F::Recipient, false, false, false},
        ReplyCase{"HeloNameAtRcpt", S::RcptTo, 504,
                  "5.5.2 <mail>: Helo command rejected: need fully-qualified hostname", false, false, false, F::Sender,
                  true, false, false},
        ReplyCase{"SenderDomainAtRcpt", S::RcptTo, 553,
                  "5.1.8 <s@nowhere.test>: Sender address rejected: Domain not found", false, false, false, F::Sender,
                  true, false, false},
        ReplyCase{"BadSenderSyntaxCodeAtRcpt", S::RcptTo, 550, "5.1.7 Invalid sender", false, false, false, F::Sender,
                  true, false, false},
        ReplyCase{"DetailThatOnlyStartsLikeASenderCode", S::RcptTo, 550, "5.1.70 Something else", false, false, false,
                  F::Recipient, true, true, false},
        ReplyCase{"ClientHostAtRcpt", S::RcptTo, 554, "Client host rejected: Access denied", false, false, false,
                  F::Sender, true, false, false},
        // RCPT turned away for now: the text is not looked at, and only 421 asks to slow down.
        ReplyCase{"RecipientGreylisted", S::RcptTo, 450, "4.2.0 Greylisted", false, false, false, F::Recipient, false,
                  false, false},
        ReplyCase{"RecipientLater", S::RcptTo, 451, "4.3.0 Try later", false, false, false, F::Recipient, false, false,
                  false},
        ReplyCase{"HeloNameForNowAtRcpt", S::RcptTo, 450, "4.7.1 <mail>: Helo command rejected: Host not found", false,
                  false, false, F::Recipient, false, false, false},
        ReplyCase{"ClosingAtRcpt", S::RcptTo, 421, "4.7.0 Too many errors", false, false, false, F::Recipient, false,
                  false, true},
        // DATA and the end of data: the message's; refused for good only at its end.
        ReplyCase{"DataRefused", S::Data, 554, "5.5.1 No valid recipients", false, false, false, F::Message, false,
                  false, false},
        ReplyCase{"DataLater", S::Data, 451, "4.3.0 Try later", false, false, false, F::Message, false, false, true},
        ReplyCase{"MessageTooBig", S::EndOfData, 552, "5.3.4 Message too big", false, true, false, F::Message, true,
                  true, false},
        ReplyCase{"MessageLater", S::EndOfData, 451, "4.3.0 Try later", false, true, false, F::Message, false, false,
                  true},
        ReplyCase{"MessageDiskFull", S::EndOfData, 452, "4.3.1 Disk full", false, true, false, F::Message, false, false,
                  false},
        // No reply after the end: the server may have the message. Held back here: it has not.
        ReplyCase{"ReplyLostAfterTheEnd", S::EndOfData, 0, "", false, true, false, F::Uncertain, true, false, false},
        ReplyCase{"DroppedBeforeTheEnd", S::EndOfData, 0, "", false, false, false, F::Message, false, false, false},
        ReplyCase{"EndHeldBack", S::EndOfData, 0, "", false, false, true, F::HeldBack, true, false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
