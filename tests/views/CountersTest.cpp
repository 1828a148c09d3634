/*
 * Checks three counter labels of the main window against eight hand-made rows, for several pairs
 * of user and category filter. The rows are stored before the window opens; a loop then sets both
 * combo boxes, calls showCounters and compares the label texts. The dated line follows the user
 * only, while the totals change once a category is chosen.
 */
#include "app/MainWindow.h"
#include "support/Controls.h"
#include "support/TestEnv.h"
#include "views/MailboxPanel.h"
#include "views/ViewsSupport.h"

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

const QDate kToday(2026, 12, 16);
const QDate kYesterday(2026, 12, 15);

TEST(Counters, LinesFollowTheFilters)
{
    test::TestContext t;
    auto& db = t.database;
    db.addContact("a@x.com", "ravi", "General"); // entered today
    db.addContact("b@x.com", "ravi", "Sales", "SEND", "N", kYesterday, kToday); // sent today
    db.addContact("c@x.com", "ravi", "Sales", "SEND", "Y", kYesterday, kToday); // set aside today
    db.addContact("d@x.com", "ravi", "Sales", "X", "Y", kToday, kToday); // odd status, set aside
    db.addContact("e@x.com", "mina", "General", "SEND", "N", kToday, kToday);
    db.addContact("f@x.com", "", "Sales"); // no user
    db.addContact("g@x.com", "ravi", "Sales", "F", "Y", kYesterday, kToday); // refused today
    db.addContact("h@x.com", "ravi", "Sales", {}, "Y", kYesterday, kToday); // set aside unsent: not sent today
    // h has today's sending date but no status, so ravi's sent count for today is 4 (b, c, d and
    // g) and not 5.
    db.value("UPDATE EntryMaster SET status = NULL WHERE EmailID = 'h@x.com'");
    auto w = test::openMainWindow(t, "Admin");

    struct Case {
        const char* user;
        const char* category;
        const char* totals;
        const char* perUser;
        const char* today;
    };
    // Pending is a plain difference and may go below zero: ravi has 2 entries dated today and 4
    // sent today, which gives -2. Admin owns no row, yet the totals under that name still cover
    // all 8.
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
        test::child<QComboBox>(*w, "cmbUser2")->setCurrentText(c.user);
        test::child<QComboBox>(*w, "cmbCategory2")->setCurrentText(c.category);
        // The labels are read right after this call, so they must be up to date when it returns.
        w->showCounters();
        EXPECT_EQ(test::child<QLabel>(*w, "uSerLog")->text(), c.totals) << c.user << "/" << c.category;
        EXPECT_EQ(test::child<QLabel>(*w, "uSerLogU")->text(), c.perUser) << c.user << "/" << c.category;
        EXPECT_EQ(test::child<QLabel>(*w, "lblCounter")->text(), c.today) << c.user << "/" << c.category;
    }
}

} // namespace
