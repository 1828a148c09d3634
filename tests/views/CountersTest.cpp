/*
 * Checks the three counter lines of the main window against eight contacts that can be counted by
 * hand. The contacts are stored first; then one window serves all cases, each of which sets the
 * user and category boxes, has the lines written again and compares their exact text, double
 * blanks included. The cases show that each line filters in its own way: the totals heed the user
 * only once a category is chosen, the user's line gives numbers only without a category, and
 * today's line goes by the user alone.
 */
#include "app/MainWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"
#include "views/ViewsSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// The day of the fixed clock in TestContext, also spelled out in the expected texts; all of them
// must change together.
const QDate kToday(2026, 12, 16);
const QDate kYesterday(2026, 12, 15);

TEST(Counters, LinesFollowTheFilters)
{
    test::TestContext t;
    auto& db = t.database;
    db.addContact(u"a@x.com"_s, u"ravi"_s, u"General"_s); // entered today
    db.addContact(u"b@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s, u"N"_s, kYesterday, kToday); // sent today
    db.addContact(u"c@x.com"_s, u"ravi"_s, u"Sales"_s, u"SEND"_s, u"Y"_s, kYesterday, kToday); // set aside today
    db.addContact(u"d@x.com"_s, u"ravi"_s, u"Sales"_s, u"X"_s, u"Y"_s, kToday, kToday); // odd status, set aside
    db.addContact(u"e@x.com"_s, u"mina"_s, u"General"_s, u"SEND"_s, u"N"_s, kToday, kToday);
    db.addContact(u"f@x.com"_s, u""_s, u"Sales"_s); // no user
    db.addContact(u"g@x.com"_s, u"ravi"_s, u"Sales"_s, u"F"_s, u"Y"_s, kYesterday, kToday); // refused today
    db.addContact(u"h@x.com"_s, u"ravi"_s, u"Sales"_s, {}, u"Y"_s, kYesterday,
                  kToday); // set aside unsent: not sent today
    // Puts a real NULL into the status. The row has a send date of today, yet ravi's Sent for
    // today stays at 4: b, c, d and g.
    db.value(u"UPDATE EntryMaster SET status = NULL WHERE EmailID = 'h@x.com'"_s);
    auto w = test::openMainWindow(t, u"Admin"_s);

    struct Case {
        const char* user;
        const char* category;
        const char* totals;
        const char* perUser;
        const char* today;
    };
    // The totals count only SEND as sent: for ravi and Sales that is b and c out of b, c, d, g and
    // h, so 5 - 2 = 3. Today's line also counts the X and F rows and takes 4 sent from 2 entries
    // (a and d), so its Pending can fall below zero.
    const Case cases[] = {
        {"", "", "InBox:  8   Sent Items:  3    Pending:  5", "  InBox:    Sent:    Pending:  0",
         "16/12/2026  : Entries:  1  : Sent :  0  : Pending:  1"},
        {"ravi", "", "InBox:  8   Sent Items:  3    Pending:  5", "ravi  InBox:  6  Sent:  2  Pending:  4",
         "16/12/2026  : Entries:  2  : Sent :  4  : Pending:  -2"},
        {"ravi", "Sales", "InBox:  5   Sent Items:  2    Pending:  3", "ravi  InBox:    Sent:    Pending:  0",
         "16/12/2026  : Entries:  2  : Sent :  4  : Pending:  -2"},
        {"", "Sales", "InBox:  1   Sent Items:  0    Pending:  1", "  InBox:    Sent:    Pending:  0",
         "16/12/2026  : Entries:  1  : Sent :  0  : Pending:  1"},
        {"Admin", "", "InBox:  8   Sent Items:  3    Pending:  5", "Admin  InBox:    Sent:    Pending:  0",
         "16/12/2026  : Entries:  0  : Sent :  0  : Pending:  0"},
        {"mina", "", "InBox:  8   Sent Items:  3    Pending:  5", "mina  InBox:  1  Sent:  1  Pending:  0",
         "16/12/2026  : Entries:  1  : Sent :  1  : Pending:  0"},
    };
    for (const Case& c : cases) {
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(QString::fromUtf8(c.user));
        test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(QString::fromUtf8(c.category));
        w->showCounters();
        EXPECT_EQ(test::child<QLabel>(*w, "uSerLog")->text(), QString::fromUtf8(c.totals))
            << c.user << "/" << c.category;
        EXPECT_EQ(test::child<QLabel>(*w, "uSerLogU")->text(), QString::fromUtf8(c.perUser))
            << c.user << "/" << c.category;
        EXPECT_EQ(test::child<QLabel>(*w, "lblCounter")->text(), QString::fromUtf8(c.today))
            << c.user << "/" << c.category;
    }
}

} // namespace
