// The import window itself: its layout, the Enter chain, Update, save and Close.
#include "UploadTestSupport.h"

#include "app/MainWindow.h"
#include "support/Controls.h"

#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sollerin;
using Answer = widgets::Dialogs::Answer;
using Icon = widgets::Dialogs::Icon;

namespace {

// Gives count different addresses, one to a line, numbered from 1. In a fresh import address
// number n therefore lands in grid row n, which the tests rely on when they name a row.
QByteArray addressList(int count, const char* prefix = "p")
{
    QByteArray list;
    for (int i = 1; i <= count; ++i)
        list += prefix + QByteArray::number(i) + "@x.com\n";
    return list;
}

void expectEmptyGrid(test::UploadFixture& f)
{
    EXPECT_EQ(f.fg().rows(), 500);
    EXPECT_EQ(f.fg().cols(), 6);
    EXPECT_EQ(f.w->fillCursor(), 0);
    EXPECT_EQ(f.fg().topRow(), 1);
    for (int r : {1, 2, 250, 499}) {
        EXPECT_EQ(f.fg().text(r, 0), QString::number(r));
        for (int c = 1; c < 6; ++c)
            EXPECT_TRUE(f.fg().text(r, c).isEmpty()) << r << "," << c;
    }
}

TEST(UploadWindow, OpensWithItsControlsListsAndAnEmptyGrid)
{
    test::UploadFixture f;
    f.t.database.addContact(QStringLiteral("a@x.com"), QStringLiteral("ravi"), QStringLiteral("Retail"), {},
                            QStringLiteral("N"), {}, {}, QStringLiteral("Germany"), QStringLiteral("Berlin"));
    f.w = std::make_unique<import::UploadWindow>(*f.t.ctx);
    f.w->show();
    auto& ui = f.ui();
    EXPECT_EQ(f.w->objectName(), QStringLiteral("frmUpload"));
    EXPECT_EQ(f.w->windowTitle(), QStringLiteral("Upload Data"));
    EXPECT_EQ(ui.cmdImport->text(), QStringLiteral("&Import"));
    EXPECT_EQ(ui.cmdUpdate->text(), QStringLiteral("&Update"));
    EXPECT_EQ(ui.cmdClose->text(), QStringLiteral("&Close"));
    EXPECT_EQ(ui.lblUser->text(), QStringLiteral("User"));
    EXPECT_EQ(ui.lblCountry->text(), QStringLiteral("Country"));
    EXPECT_EQ(ui.lblCity->text(), QStringLiteral("State/City"));
    EXPECT_EQ(ui.lblCategory->text(), QStringLiteral("Catagory"));
    for (QWidget* w : std::initializer_list<QWidget*>{ui.cmbUser, ui.cmbCountry, ui.cmbCity, ui.cmbCategory,
                                                      ui.cmdImport, ui.cmdUpdate, ui.cmdClose, ui.fg, ui.ProgressBar1})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_FALSE(ui.ProgressBar1->isVisible());

    // Every user is offered, whoever is logged in; the boxes start empty.
    EXPECT_EQ(ui.cmbUser->count(), 2);
    EXPECT_EQ(ui.cmbUser->itemText(0), QStringLiteral("Admin"));
    EXPECT_EQ(ui.cmbCountry->itemText(0), QStringLiteral("Germany"));
    EXPECT_EQ(ui.cmbCity->itemText(0), QStringLiteral("Berlin"));
    EXPECT_EQ(ui.cmbCategory->itemText(0), QStringLiteral("Retail"));
    for (QComboBox* box : {ui.cmbUser, ui.cmbCountry, ui.cmbCity, ui.cmbCategory})
        EXPECT_TRUE(box->currentText().isEmpty());

    const char* titles[] = {"S.No", "Emai-Id", "User", "Country", "City", "Catagory"};
    const int pixels[] = {33, 200, 80, 80, 80, 80};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(f.fg().text(0, c), QString::fromLatin1(titles[c]));
        if (c < 5) { // the last column stretches to the window's edge
            EXPECT_GE(f.fg().columnWidth(c), pixels[c]) << c; // never narrower than its title either
        }
        const auto align = f.fg().grid()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, c == 0 ? Qt::AlignRight : Qt::AlignHCenter) << c;
    }
    expectEmptyGrid(f);
}

TEST(UploadWindow, EnterMovesTowardsImport)
{
    test::UploadFixture f;
    f.w->activateWindow();
    // Focus can be observed only in an active window, and every step below checks it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.w.get()));
    auto& ui = f.ui();
    // A box, the text in it when Enter is pressed, and the control that must have the focus
    // afterwards.
    struct Step {
        QComboBox* box;
        QString text;
        QWidget* focus;
    };
    // User, country and category hold the focus while they are empty; only the city may be passed
    // over blank.
    const Step steps[] = {
        {ui.cmbUser, {}, ui.cmbUser},
        {ui.cmbUser, QStringLiteral("ravi"), ui.cmbCountry},
        {ui.cmbCountry, {}, ui.cmbCountry},
        {ui.cmbCountry, QStringLiteral("India"), ui.cmbCity},
        {ui.cmbCity, {}, ui.cmbCategory},
        {ui.cmbCategory, {}, ui.cmbCategory},
        {ui.cmbCategory, QStringLiteral("Press"), ui.cmdImport},
    };
    for (const Step& s : steps) {
        s.box->setCurrentText(s.text);
        // Where Enter must not move on, the expected control is the box itself, so it has to own
        // the focus before the key is sent.
        s.box->setFocus();
        QTest::keyClick(s.box, Qt::Key_Return);
        EXPECT_TRUE(s.focus->hasFocus()) << s.box->objectName().toStdString() << " '" << s.text.toStdString() << "'";
    }
    EXPECT_TRUE(f.t.dialogs.shown.empty()) << "Enter in the last box does not start the import";
}

TEST(UploadWindow, UpdateOnAnEmptyGridHasNothingToSave)
{
    test::UploadFixture f;
    f.w->saveImportedRows();
    f.waitIdle();
    // A single message means that the question whether to save was not asked first.
    ASSERT_EQ(f.t.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.t.dialogs.shown[0].text, QStringLiteral("Sorry! there is nothing to update!"));
    EXPECT_EQ(f.t.dialogs.shown[0].title, QStringLiteral("Sollerin"));
    EXPECT_EQ(f.t.dialogs.shown[0].icon, Icon::Critical);
}

TEST(UploadWindow, UpdateAnsweredNoKeepsTheRowsForALaterYes)
{
    test::UploadFixture f;
    f.t.database.addContact(QStringLiteral("old@x.com"), QStringLiteral("Admin"));
    // The category is left empty on purpose; the stored row is checked for an empty text, not a
    // null, further down.
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"), QStringLiteral("Pune"), QString());
    f.importFile(f.write(QStringLiteral("l.txt"), "Anna@X.com\nb@y.org\nANNA@x.com\n"));
    // Stored meanwhile by someone else: skipped at save time.
    f.t.database.addContact(QStringLiteral("B@Y.ORG"), QStringLiteral("Admin"));
    f.t.dialogs.reset();

    f.t.dialogs.answers = {Answer::No};
    f.w->saveImportedRows();
    f.waitIdle();
    EXPECT_EQ(f.t.dialogs.texts(), QStringList{QStringLiteral("Are you sure you want to save the changes!")});
    EXPECT_EQ(f.t.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::YesNo);
    EXPECT_EQ(f.t.dialogs.shown[0].icon, Icon::Information);
    EXPECT_EQ(f.addresses().size(), 3);
    EXPECT_EQ(f.contactCount(), 2);

    f.t.dialogs.answers = {Answer::Yes};
    f.w->saveImportedRows();
    f.waitIdle();
    // The list was not cleared after the first question, so 2 means the same question twice and
    // nothing after it.
    EXPECT_EQ(f.t.dialogs.shown.size(), 2u) << "no completion message";
    expectEmptyGrid(f);
    // The first of two rows differing in letter case is written, as it was read.
    EXPECT_EQ(f.contactCount(), 3);
    EXPECT_EQ(f.t.database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE EmailID = 'anna@x.com'")),
              QStringLiteral("1"));
    // In SQL a null joined with || makes the whole result null, so the columns that may be null go
    // through IFNULL. In the expected text, nothing between "Pune|" and "|N" is the empty
    // category, and the two final nulls are status and sdate. The lower-case search finds a row
    // stored with capitals.
    EXPECT_EQ(f.t.database.value(QStringLiteral("SELECT EmailID || '|' || User || '|' || country || '|' || city || '|' "
                                                "|| IFNULL(Category, 'null') || '|' || RemoveItem || '|' || "
                                                "IFNULL(status, 'null') || '|' || IFNULL(sdate, 'null') "
                                                "FROM EntryMaster WHERE EmailID = 'anna@x.com'")),
              QStringLiteral("Anna@X.com|ravi|India|Pune||N|null|null"));
    // The date must come from the test's clock, so the result does not depend on the day the test
    // runs.
    EXPECT_EQ(store::dateFromDb(
                  f.t.database.value(QStringLiteral("SELECT mdate FROM EntryMaster WHERE EmailID = 'anna@x.com'"))),
              f.t.clock.today());
    // Still the one row added by the other user; the save did not store the address a second time.
    EXPECT_EQ(f.t.database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE EmailID = 'b@y.org'")),
              QStringLiteral("1"));
}

TEST(UploadWindow, ASummarySaysWhereEveryLineWentAfterReadingAndAfterSaving)
{
    test::UploadFixture f;
    f.t.database.addContact(QStringLiteral("old@x.com"), QStringLiteral("Admin"));
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    EXPECT_TRUE(f.ui().lblSummary->text().isEmpty());
    // In order: new, invalid, already stored, new, repeated, new. The last line differs from the
    // first in case only and so counts as new at this point. The four figures add up to the six
    // lines: 1 + 1 + 1 + 3.
    f.importFile(f.write(QStringLiteral("l.txt"), "a@x.com\nno address\nOLD@x.com\nb@y.org\na@x.com\nA@x.com\n"));
    EXPECT_EQ(f.ui().lblSummary->text(),
              QStringLiteral("6 lines read: 1 invalid, 1 repeated in the file, 1 already stored, 3 new"));
    EXPECT_EQ(f.t.dialogs.texts(), QStringList{QStringLiteral("Successfully Completed!")});

    // The row differing from an earlier one only in letter case is found stored by the save.
    f.t.dialogs.answers = {Answer::Yes};
    f.w->saveImportedRows();
    f.waitIdle();
    // The 3 new lines are now split into 2 saved and 1 found stored, so the figures still add up
    // to 6.
    EXPECT_EQ(f.ui().lblSummary->text(), QStringLiteral("6 lines read: 1 invalid, 1 repeated in the file, 1 already "
                                                        "stored, 2 saved, 1 found stored when saving"));

    // A file that is not there leaves no summary of another.
    f.importFile(f.files.filePath(QStringLiteral("gone.txt")));
    EXPECT_TRUE(f.ui().lblSummary->text().isEmpty());
}

TEST(UploadWindow, ADatabaseFailureStopsTheSaveAtTheRowItNames)
{
    test::UploadFixture f;
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QStringLiteral("l.txt"), addressList(2600)));
    ASSERT_EQ(f.addresses().size(), 2600);
    ASSERT_TRUE(f.t.database.db().exec(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON EntryMaster WHEN NEW.EmailID = 'p1500@x.com' "
                       "BEGIN SELECT RAISE(ABORT, 'disk quota exceeded'); END")));
    f.t.dialogs.reset();
    f.w->saveImportedRows();
    f.waitIdle();

    ASSERT_EQ(f.t.dialogs.shown.size(), 2u);
    const auto& failure = f.t.dialogs.shown[1];
    EXPECT_EQ(failure.title, QStringLiteral("Error Message"));
    EXPECT_EQ(failure.icon, Icon::Critical);
    EXPECT_TRUE(failure.text.contains(QStringLiteral("Row 1500"))) << failure.text.toStdString();
    EXPECT_TRUE(failure.text.contains(QStringLiteral("p1500@x.com")));
    EXPECT_TRUE(failure.text.contains(QStringLiteral("disk quota exceeded")));
    // Every row before it is saved, none after it.
    EXPECT_EQ(f.contactCount(), 1499);
    EXPECT_EQ(f.t.database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE EmailID = 'p1499@x.com'")),
              QStringLiteral("1"));
    // The rest stay in the list, from the failing row on, for another Update.
    const QStringList left = f.addresses();
    ASSERT_EQ(left.size(), 1101);
    EXPECT_EQ(left.front(), QStringLiteral("p1500@x.com"));
    EXPECT_EQ(left.back(), QStringLiteral("p2600@x.com"));
    EXPECT_EQ(f.fg().text(1, 2), QStringLiteral("ravi"));
    EXPECT_FALSE(f.ui().ProgressBar1->isVisible());

    ASSERT_TRUE(f.t.database.db().exec(QStringLiteral("DROP TRIGGER refuse")));
    f.t.dialogs.reset();
    f.w->saveImportedRows();
    f.waitIdle();
    EXPECT_EQ(f.t.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.contactCount(), 2600);
    expectEmptyGrid(f);
}

// Each save keeps a copy of the database as it stood before; when no copy can
// be kept, nothing is saved until the operator says to go on without one.
TEST(UploadWindow, TheSaveKeepsACopyFirstAndWithoutOneTheOperatorDecides)
{
    {
        test::UploadFixture f;
        f.t.database.addContact(QStringLiteral("old@x.com"), QStringLiteral("Admin"));
        f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
        f.importFile(f.write(QStringLiteral("l.txt"), addressList(3)));
        f.w->saveImportedRows();
        f.waitIdle();
        EXPECT_EQ(f.contactCount(), 4);
        const QStringList copies = test::backupsOf(f.t.database.path());
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(copies.front().endsWith(QStringLiteral("-import.mdb")));
        auto before = db::SqlCipherDb::open(copies.front(), test::TestDb::key());
        ASSERT_TRUE(before);
        EXPECT_EQ(*(*before)->getValue(QStringLiteral("SELECT group_concat(EmailID) FROM EntryMaster")),
                  QStringLiteral("old@x.com"));
    }

    test::UploadFixture f;
    test::blockBackups(f.t.database.path());
    f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
    f.importFile(f.write(QStringLiteral("l.txt"), addressList(3)));
    for (const Answer goOn : {Answer::No, Answer::Yes}) {
        f.t.dialogs.reset();
        f.t.dialogs.answers = {Answer::Yes, goOn};
        f.w->saveImportedRows();
        f.waitIdle();
        ASSERT_EQ(f.t.dialogs.shown.size(), 2u);
        const auto& box = f.t.dialogs.shown[1];
        EXPECT_EQ(box.title, QStringLiteral("Error Message"));
        EXPECT_EQ(box.buttons, widgets::Dialogs::Buttons::YesNo);
        EXPECT_TRUE(box.text.contains(QStringLiteral("No copy of the database could be kept")))
            << box.text.toStdString();
        if (goOn == Answer::No) {
            EXPECT_EQ(f.contactCount(), 0);
            EXPECT_EQ(f.addresses().size(), 3) << "the rows stay for a later Update";
        }
    }
    EXPECT_EQ(f.contactCount(), 3);
    expectEmptyGrid(f);
}

TEST(UploadWindow, CloseAsksDependingOnTheGrid)
{
    // Whether rows were imported, the answer given, the question expected, and whether the window
    // is still visible afterwards.
    struct Case {
        bool withRows;
        Answer answer;
        QString question;
        bool staysOpen;
    };
    const QString empty = QStringLiteral("Are you sure you want to exit?");
    const QString loose = QStringLiteral("You may loose the Imported Data!, Are you sure you want to exit?");
    const Case cases[] = {
        {false, Answer::No, empty, true},
        {false, Answer::Yes, empty, false},
        {true, Answer::No, loose, true},
        {true, Answer::Yes, loose, false},
    };
    for (const Case& c : cases) {
        // Every case gets its own window, since a Yes closes it.
        test::UploadFixture f;
        if (c.withRows) {
            f.stamp(QStringLiteral("ravi"), QStringLiteral("India"));
            f.importFile(f.write(QStringLiteral("l.txt"), "a@x.com\n"));
            // Drops the import's completion message, so that the count below covers the closing
            // question alone.
            f.t.dialogs.reset();
        }
        f.t.dialogs.answers = {c.answer};
        f.w->closeWindow();
        ASSERT_EQ(f.t.dialogs.shown.size(), 1u);
        EXPECT_EQ(f.t.dialogs.shown[0].text, c.question);
        EXPECT_EQ(f.t.dialogs.shown[0].buttons, widgets::Dialogs::Buttons::YesNo);
        EXPECT_EQ(f.t.dialogs.shown[0].icon, Icon::Information);
        EXPECT_EQ(f.w->isVisible(), c.staysOpen);
        // Leaving with Yes discards the imported row; closing does not save it.
        EXPECT_EQ(f.contactCount(), 0);
    }
}

TEST(UploadWindow, EscapeAndTheTitleBarAskLikeClose)
{
    test::UploadFixture f;
    // One No for each attempt. Both ways out must ask, and after two refusals the window must
    // still be open.
    f.t.dialogs.answers = {Answer::No, Answer::No};
    QTest::keyClick(f.w.get(), Qt::Key_Escape);
    f.w->close();
    EXPECT_EQ(f.t.dialogs.shown.size(), 2u);
    EXPECT_TRUE(f.w->isVisible());
}

TEST(UploadWindow, TheMainWindowOpensItModally)
{
    // A bare context without UploadFixture, because here the main window has to create the import
    // window itself.
    test::TestContext t;
    auto main = test::openMainWindow(t, QStringLiteral("Admin"));
    QString seen;
    bool modal = false;
    // Queued before the click, because click() does not return while the modal window is open. The
    // timer fires inside that window's event loop and is the only thing here that can look at it
    // and close it.
    QTimer::singleShot(0, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (!top)
            return;
        // Name and modality are copied out now, since the window may no longer exist when click()
        // returns.
        seen = top->objectName();
        modal = top->isModal();
        t.dialogs.answers = {Answer::Yes};
        // Closing ends the modal loop and lets click() return; the Yes queued above answers the
        // question asked on the way.
        static_cast<import::UploadWindow*>(top)->closeWindow();
    });
    test::child<QToolButton>(*main, "cmdUpload")->click();
    EXPECT_EQ(seen, QStringLiteral("frmUpload"));
    EXPECT_TRUE(modal);
}

} // namespace
