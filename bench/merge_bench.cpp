// Messages filled per second: the subject, a 5 KB HTML body and its plain
// part, with five merge fields, for contacts that change with every message
// (as a run fills them). Prints "merge_render_per_second VALUE".

#include "BenchData.h"

#include "send/MergeFields.h"

#include <QCoreApplication>

#include <cstdio>

using namespace sollerin;

// Builds one message and 1000 contacts, then times filling that message 200,000 times, so each
// contact comes round 200 times but never twice in a row. Only the fill loop is timed. All calls
// share one MergeTexts object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    send::MessageInput in;
    in.subject = QStringLiteral("News for {{first_name|you}} at {{company}}");
    in.bodyHtml = QStringLiteral("<p>Dear {{first_name|reader}} {{last_name}},</p>");
    // Stops at the first paragraph that brings the body to 5000 characters or more; the footer is
    // then added on top.
    for (int i = 0; in.bodyHtml.size() < 5000; ++i)
        in.bodyHtml +=
            QStringLiteral("<p>Paragraph %1 of the <b>newsletter</b>: news, offers and a few words more.</p>").arg(i);
    in.bodyHtml += QStringLiteral("<p>Sent to {{city}}: <a href=\"https://example.org/out?e={{email}}\">leave</a></p>");
    in.bodyText = QStringLiteral("Dear {{first_name|reader}} {{last_name}}, the news of {{city}}.");

    std::vector<store::ContactValues> contacts(1000);
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        store::ContactValues& c = contacts[i];
        c.email = QStringLiteral("person%1@example.net").arg(i);
        // Contacts 0, 7, 14 and so on, 143 of the 1000, have no first name, so the fields that
        // carry a default meet both cases.
        c.firstName = i % 7 ? QStringLiteral("Zoë %1").arg(i) : QString();
        c.lastName = QStringLiteral("O'Brien & Sons");
        c.company = QStringLiteral("<Company %1>").arg(i);
        c.city = QStringLiteral("Pune");
    }
    send::MergeTexts texts;
    constexpr int kMessages = 200000;
    qsizetype bytes = 0;
    const qint64 start = bench::nowNs();
    for (int i = 0; i < kMessages; ++i) {
        const send::MessagePreview p = send::previewFor(in, contacts[std::size_t(i) % contacts.size()], texts);
        // Adding up the sizes uses every result, and the total, in QString characters, goes to
        // stderr, apart from the figure on stdout.
        bytes += p.html.size() + p.subject.size() + p.text.size();
    }
    const double seconds = bench::secondsSince(start);
    std::fprintf(stderr, "%d messages, %lld characters in %.3f s\n", kMessages, static_cast<long long>(bytes), seconds);
    std::printf("merge_render_per_second %.0f\n", kMessages / seconds);
    return 0;
}
