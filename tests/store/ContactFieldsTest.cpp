// The person fields of a contact row: a database made before they existed
// gains their columns at start with its rows kept, and what is written is
// what a message's values read back.
#include "db/SqlCipherDb.h"
#include "store/Contacts.h"
#include "store/ContactValues.h"
#include "store/Schema.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using namespace sollerin;

namespace {

// Runs a query for one value and turns a failure into the text "(failed)", so a comparison with
// the expected text fails and shows it instead of reading a result that isn't there.
QString value(store::Db& db, const QString& sql)
{
    return db.getValue(sql).valueOr(QStringLiteral("(failed)"));
}

TEST(ContactFields, AnEarlierDatabaseGainsTheColumnsAtStartAndKeepsItsRows)
{
    // Declared before the connection, so it is destroyed after it: the folder is removed only once
    // the database in it has been let go.
    QTemporaryDir dir;
    auto opened = db::SqlCipherDb::open(dir.filePath(QStringLiteral("Brimtack.mdb")), QStringLiteral("k"),
                                        db::SqlCipherDb::OpenMode::CreateIfMissing);
    ASSERT_TRUE(opened);
    // Refers into what opened holds, so it is valid only while opened lives.
    store::Db& db = **opened;
    // The contact table and grid indexes as the version before made them.
    for (const char* sql : {
             "CREATE TABLE EntryMaster (EmailID TEXT COLLATE NOCASE, Category TEXT COLLATE NOCASE,"
             " User TEXT COLLATE NOCASE, mdate DATE, country TEXT COLLATE NOCASE, city TEXT COLLATE NOCASE,"
             " status TEXT COLLATE NOCASE, sdate DATE, RemoveItem TEXT COLLATE NOCASE, client TEXT COLLATE NOCASE,"
             " faxno TEXT, mobileno TEXT)",
             "CREATE INDEX ix_entry_inbox ON EntryMaster(User, EmailID, Category, RemoveItem, status, mdate,"
             " country, city) WHERE (status = '' OR status IS NULL) AND (RemoveItem = 'N' OR RemoveItem IS NULL)",
             "INSERT INTO EntryMaster (EmailID, Category, User, country, city, RemoveItem, mobileno)"
             " VALUES ('old@x.com', 'c', 'ravi', 'India', 'Pune', 'N', '+91 20 555')",
             "INSERT INTO EntryMaster (EmailID, Category, User, RemoveItem) VALUES ('OLD@x.com', 'c', 'mina', 'N')",
         })
        ASSERT_TRUE(db.exec(QString::fromLatin1(sql))) << sql;
    // Has to come before the queries below: they name columns the table made above lacks.
    ASSERT_TRUE(store::ensureSchema(db));
    ASSERT_TRUE(store::ensureSchema(db)); // a second start changes nothing
    EXPECT_EQ(value(db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster")), QStringLiteral("2"));
    // Both old rows match only if the new columns were added without a value. Were one of them
    // missing, the query itself would fail and give "(failed)" instead of 2.
    EXPECT_EQ(value(db, QStringLiteral("SELECT COUNT(*) FROM EntryMaster WHERE firstname IS NULL AND lastname IS NULL"
                                       " AND company IS NULL AND customfields IS NULL")),
              QStringLiteral("2"));
    // The pattern matches the old index name as well as the new one. Had the old index stayed,
    // group_concat would give two names with a comma between them.
    EXPECT_EQ(
        value(db, QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE name LIKE 'ix_entry_inbox%'")),
        QStringLiteral("ix_entry_inbox_names"));

    // The phone an earlier version kept in mobileno is the contact's phone.
    auto before = store::loadContactValues(db, QStringLiteral("old@x.com"), QStringLiteral("ravi"));
    // Two questions in one: whether the read succeeded, and whether it found a contact.
    ASSERT_TRUE(before && *before);
    EXPECT_EQ((*before)->phone, QStringLiteral("+91 20 555"));
    // Only ravi's row has a city, so this also shows that the row was picked by user and not by
    // address alone.
    EXPECT_EQ((*before)->city, QStringLiteral("Pune"));

    // Written by address: every row of it, whoever owns it.
    const store::PersonFields person{QStringLiteral("Åsa"),
                                     QStringLiteral("O'Neil"),
                                     QStringLiteral("Acme"),
                                     QStringLiteral("123"),
                                     {{QStringLiteral("Customer No."), QStringLiteral("C-17")},
                                      {QStringLiteral("Note"), QStringLiteral("say \"hi\"\nand {{go}}")}}};
    ASSERT_TRUE(store::setPersonFields(db, QStringLiteral("old@X.com"), person));
    for (const char* user : {"ravi", "mina"}) {
        auto after = store::loadContactValues(db, QStringLiteral("old@x.com"), QString::fromLatin1(user));
        ASSERT_TRUE(after && *after) << user;
        // Compares the whole set of fields at once: the apostrophe, the non-ASCII letter, the
        // quotes, the line break and the braces must all come back unchanged.
        EXPECT_EQ(store::personOf(**after), person) << user;
    }
    // Both rows now hold the same two names, yet each is listed once. A failed read becomes an
    // empty list, which doesn't match either.
    EXPECT_EQ(store::customFieldNames(db).valueOr({}), (QStringList{u"Customer No."_s, u"Note"_s}));
    EXPECT_FALSE(store::loadContactValues(db, QStringLiteral("none@x.com"), {}).valueOr({}).has_value());
}

// Names and values a hostile file may hold: the stored text is one JSON
// object by Python's strict reader, and they read back as they were.
TEST(ContactFields, HostileNamesAndValuesKeepTheStoredTextValidJson)
{
    test::TestDb made;
    store::Db& db = made.db();
    made.addContact(QStringLiteral("h@x.com"), QStringLiteral("Admin"));
    const QChar nul(u'\0');
    // Half of a surrogate pair: QString can hold it alone, but UTF-8 has no form for it.
    const QChar loneSurrogate(char16_t(0xd800));
    // Unescaped, the first name would close its string and object early, and the backslash ending
    // its value would swallow the closing quote. The NUL, line break and tab are control
    // characters, which JSON allows in a string only when escaped. The bytes that aren't UTF-8 are
    // already replacement characters once fromUtf8 returns, and those are what must read back.
    const store::PersonFields person{{},
                                     {},
                                     {},
                                     {},
                                     {{QStringLiteral("\"}, \"x\": {\"y\""), QStringLiteral("]}\\")},
                                      {QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("c") + nul},
                                      {QStringLiteral("line\nbreak\ttab"), QString::fromUtf8("\xff\xfe not UTF-8")},
                                      {QStringLiteral("half ") + loneSurrogate, QStringLiteral("kept")}}};
    ASSERT_TRUE(store::setPersonFields(db, QStringLiteral("h@x.com"), person));
    // Read straight from the column, past the code that loads contacts. If the query failed,
    // "(failed)" would go to the parser and be refused there.
    const QString stored = value(db, QStringLiteral("SELECT customfields FROM EntryMaster WHERE EmailID = 'h@x.com'"));
    QProcess python;
    // A parser independent of the program judges the text. Bad UTF-8, a raw control character or
    // anything after the object raises an exception, which ends Python with a nonzero exit code.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json, sys\n"
                                                       "o = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                       "print(type(o).__name__, len(o))")});
    ASSERT_TRUE(python.waitForStarted());
    python.write(stored.toUtf8());
    // The script reads to the end of its input, so it would wait forever if the channel stayed
    // open.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString() << stored.toStdString();
    // Four pairs went in, so four distinct names must come out: a name that broke out of its
    // string or merged with another would change the count.
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArrayLiteral("dict 4"));
    auto after = store::loadContactValues(db, QStringLiteral("h@x.com"), {});
    ASSERT_TRUE(after && *after);
    for (auto it = person.custom.cbegin(); it != person.custom.cend(); ++it) {
        if (it.key().contains(loneSurrogate))
            continue; // no UTF-8 for it: written with a replacement
        // A name that was lost gives an empty string here, which differs from the value since none
        // of those compared is empty.
        EXPECT_EQ((*after)->custom.value(it.key()), it.value()) << it.key().toStdString();
    }
}

} // namespace
