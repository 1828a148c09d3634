#include "store/Schema.h"

#include "store/BounceMailbox.h"
#include "store/DeliverySettings.h"
#include "store/SendLog.h"

namespace sollerin::store {

namespace {

// Text columns compare without regard to letter case, as every lookup by
// address, user or category expects; dates are ISO text so that equality and
// ranges compare as dates.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS EntryMaster ("
    " EmailID TEXT COLLATE NOCASE, Category TEXT COLLATE NOCASE, User TEXT COLLATE NOCASE,"
    " mdate DATE, country TEXT COLLATE NOCASE, city TEXT COLLATE NOCASE,"
    " status TEXT COLLATE NOCASE, sdate DATE, RemoveItem TEXT COLLATE NOCASE,"
    " client TEXT COLLATE NOCASE, faxno TEXT, mobileno TEXT)",
    "CREATE TABLE IF NOT EXISTS user ("
    " username TEXT COLLATE NOCASE, pw TEXT, mailserver TEXT COLLATE NOCASE,"
    " useremail TEXT COLLATE NOCASE, password TEXT, port TEXT, fromemail TEXT COLLATE NOCASE,"
    " mtxtsendlimit TEXT)",
    "CREATE TABLE IF NOT EXISTS template ("
    " mtemplate TEXT COLLATE NOCASE, fromcompany TEXT COLLATE NOCASE, attachment TEXT,"
    " Message TEXT, fMySubject TEXT, fmCC TEXT, fmReply TEXT)",
};

// Everything else, once the columns that older databases lack are added.
const char* const kSchemaAfterColumns[] = {
    // Every row added or changed updates each index of EntryMaster, so only
    // indexes that a frequent read needs are kept; each says which.
    //
    // By address: the single save's and the import's look-ups of stored
    // addresses, the find box, the outcome writer's updates (WHERE EmailID = ?),
    // the duplicate sweep's GROUP BY EmailID.
    "CREATE INDEX IF NOT EXISTS ix_entry_email ON EntryMaster(EmailID)",
    // The day's sends, for everyone or one user: the daily-limit count at the
    // start of a run (status = 'SEND' AND sdate = ? [AND user = ?]) and the
    // counters' sent today (covering).
    "CREATE INDEX IF NOT EXISTS ix_entry_sdate_user ON EntryMaster(sdate, User, status)",
    "CREATE INDEX IF NOT EXISTS ix_user_name ON user(username)",
    "CREATE INDEX IF NOT EXISTS ix_template_name ON template(mtemplate)",
    // The three lists of the mailbox grids, each with its own partial index
    // whose condition is the list's condition word for word; the columns
    // cover the filtered selections (user first) and the names the grids
    // show, so no table row is read. Earlier versions had them without the
    // names, under the names dropped here: rebuilt once, at the first start.
    "DROP INDEX IF EXISTS ix_entry_inbox",
    "DROP INDEX IF EXISTS ix_entry_sent",
    "DROP INDEX IF EXISTS ix_entry_removed",
    "CREATE INDEX IF NOT EXISTS ix_entry_inbox_names ON EntryMaster(User, EmailID, Category, RemoveItem, status,"
    " mdate, country, city, firstname, lastname)"
    " WHERE (status = '' OR status IS NULL) AND (RemoveItem = 'N' OR RemoveItem IS NULL)",
    "CREATE INDEX IF NOT EXISTS ix_entry_sent_names ON EntryMaster(User, EmailID, Category, RemoveItem, status,"
    " mdate, country, city, firstname, lastname) WHERE status = 'SEND' AND (RemoveItem = 'N' OR RemoveItem IS NULL)",
    "CREATE INDEX IF NOT EXISTS ix_entry_removed_names ON EntryMaster(User, EmailID, Category, RemoveItem, status,"
    " mdate, country, city, firstname, lastname) WHERE (RemoveItem = 'Y' OR RemoveItem = 'F')",
    // The counters' entries of the day for one user (User = ? AND mdate = ?);
    // the summary below holds no date.
    "CREATE INDEX IF NOT EXISTS ix_entry_user_mdate ON EntryMaster(User, mdate)",
    // The summaries group by user, country, city and category (a covering
    // scan in group order), and the counters' per-user and per-category
    // figures read one user's range of it (User = ? [AND Category = ?]
    // [AND status = 'SEND']).
    "CREATE INDEX IF NOT EXISTS ix_entry_summary ON EntryMaster(User, country, city, Category, EmailID, status)",
    // Indexes of earlier versions that no frequent read needs: the selection
    // lists (category, country, city) and the clearing by one of them scan
    // the table instead; the counters read ix_entry_summary. Dropped at the
    // first start; afterwards these are no-ops.
    "DROP INDEX IF EXISTS ix_entry_user_sdate",
    "DROP INDEX IF EXISTS ix_entry_sdate",
    "DROP INDEX IF EXISTS ix_entry_mdate",
    "DROP INDEX IF EXISTS ix_entry_category",
    "DROP INDEX IF EXISTS ix_entry_country",
    "DROP INDEX IF EXISTS ix_entry_city",
    "DROP INDEX IF EXISTS ix_entry_status_user",
    "DROP INDEX IF EXISTS ix_entry_user_category",
    // Per user, country, city and category: how many addresses and how many sent.
    "CREATE VIEW IF NOT EXISTS EntryMasterSum AS"
    " SELECT User AS user1, country AS cont, city AS ci, Category AS C1,"
    " COUNT(EmailID) AS E1, SUM(CASE WHEN status = 'SEND' THEN 1 ELSE 0 END) AS status1"
    " FROM EntryMaster GROUP BY User, country, city, Category",
    // Whole-table totals (addresses, sent rows), so the counters need not walk
    // a million rows after every save or send. Whoever inserts rows adds them
    // with addToTotals, once per saved group, in the inserting transaction;
    // updates and deletes are followed by the triggers below (their cost per
    // row is small beside the indexes').
    "CREATE TABLE IF NOT EXISTS EntryTotals (id INTEGER PRIMARY KEY CHECK (id = 1),"
    " addresses INTEGER NOT NULL, sent INTEGER NOT NULL)",
    // Counted once, when the row is first made; not at every start.
    "INSERT INTO EntryTotals (id, addresses, sent) SELECT 1,"
    " (SELECT COUNT(EmailID) FROM EntryMaster),"
    " (SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND')"
    " WHERE NOT EXISTS (SELECT 1 FROM EntryTotals)",
    // Earlier versions counted every inserted row by trigger.
    "DROP TRIGGER IF EXISTS trg_totals_insert",
    // The totals row never breaks its own constraints. Saying so with OR
    // IGNORE spares every statement that fires these triggers a journal of
    // its own, into which each page it changes was first copied, encrypted;
    // that made each of the outcome writer's updates three times as slow.
    // Earlier versions had the triggers without it, under other names.
    "DROP TRIGGER IF EXISTS trg_totals_delete",
    "DROP TRIGGER IF EXISTS trg_totals_update",
    "CREATE TRIGGER IF NOT EXISTS trg_totals_after_delete AFTER DELETE ON EntryMaster BEGIN"
    " UPDATE OR IGNORE EntryTotals SET addresses = addresses - (OLD.EmailID IS NOT NULL),"
    " sent = sent - COALESCE(OLD.status = 'SEND' COLLATE NOCASE, 0) WHERE id = 1; END",
    // Addresses whose message went out whole but got no answer: the server
    // may have it. They stay pending until the operator says whether to send
    // them again or count them as sent.
    // The names of the custom fields that contacts were given, each once.
    "CREATE TABLE IF NOT EXISTS ContactFieldName (name TEXT COLLATE NOCASE PRIMARY KEY)",
    "CREATE TABLE IF NOT EXISTS UncertainSend (EmailID TEXT COLLATE NOCASE PRIMARY KEY, sdate DATE, reason TEXT)",
    // The outcome log beside the database: the number of the last record
    // taken in, and the key its records are sealed with.
    "CREATE TABLE IF NOT EXISTS OutcomeLogState (id INTEGER PRIMARY KEY CHECK (id = 1), seq INTEGER NOT NULL,"
    " key TEXT NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS trg_totals_after_update AFTER UPDATE OF EmailID, status ON EntryMaster BEGIN"
    " UPDATE OR IGNORE EntryTotals SET addresses = addresses + (NEW.EmailID IS NOT NULL) - (OLD.EmailID IS NOT NULL),"
    " sent = sent + COALESCE(NEW.status = 'SEND' COLLATE NOCASE, 0)"
    " - COALESCE(OLD.status = 'SEND' COLLATE NOCASE, 0) WHERE id = 1; END",
};

// Columns added to tables of older databases at start, each once.
struct AddedColumn {
    const char* table;
    const char* column;
    const char* type;
};
const AddedColumn kAddedColumns[] = {
    // The pace of a sending profile: messages a minute and an hour; empty for none.
    {"user", "pacepermin", "TEXT"},
    {"user", "paceperhour", "TEXT"},
    // A template's formatted body, beside the plain text in Message.
    {"template", "MessageHtml", "TEXT"},
    // All of a template's attachments, one path a line, beside the one in attachment.
    {"template", "attachments", "TEXT"},
    // The security chosen for the mail server ("none", "starttls", "ssl";
    // empty until the profile is first read), and the one certificate the
    // operator trusts for it ("host:port" and its SHA-256 in hex).
    {"user", "security", "TEXT"},
    {"user", "certserver", "TEXT"},
    {"user", "certsha256", "TEXT"},
    // What a send log row is about: NULL for a message to the contact, "test" for a test of the message.
    {"SendLog", "kind", "TEXT"},
    // What a contact row knows of the person behind the address. The phone
    // number is kept in the column mobileno, which every database of ours
    // already has and nothing else uses: a second column for a phone would
    // leave two of them. Company and names are text compared without regard
    // to letter case like the other columns.
    //
    // The custom fields of a row (the columns of an imported file beyond the
    // known ones, named after their headers) are one text in the row itself,
    // a JSON object of name and value (see ContactValues.h), not a table of
    // their own: EntryMaster has no key that such a table could refer to
    // (an address stands in several rows, of several users, and every
    // change names rows by address), a row's fields are written in the very
    // insert of the row and go when it is deleted, and a text column is
    // plain text on any backend. The names in use are kept apart in
    // ContactFieldName, so that listing them reads no contact row.
    {"EntryMaster", "firstname", "TEXT COLLATE NOCASE"},
    {"EntryMaster", "lastname", "TEXT COLLATE NOCASE"},
    {"EntryMaster", "company", "TEXT COLLATE NOCASE"},
    {"EntryMaster", "customfields", "TEXT"},
};

Status addEachMissingColumn(Db& db);

// The missing columns are added together or not at all: a savepoint is a
// transaction of its own outside one, and nests inside the caller's.
Status addMissingColumns(Db& db)
{
    if (Status s = db.exec(QStringLiteral("SAVEPOINT add_columns")); !s)
        return s;
    Status added = addEachMissingColumn(db);
    if (!added) {
        (void)db.exec(QStringLiteral("ROLLBACK TO add_columns"));
        (void)db.exec(QStringLiteral("RELEASE add_columns"));
        return added;
    }
    return db.exec(QStringLiteral("RELEASE add_columns"));
}

Status addEachMissingColumn(Db& db)
{
    for (const AddedColumn& c : kAddedColumns) {
        // Names cannot be bound; these are the fixed names above.
        bool present = false;
        const Status read = db.forEach(
            QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(c.table)), {}, [&](const RowView& row) {
                present = row.text(1).compare(QLatin1String(c.column), Qt::CaseInsensitive) == 0;
                return !present;
            });
        if (!read)
            return read;
        if (present)
            continue;
        if (Status s = db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                   .arg(QLatin1String(c.table), QLatin1String(c.column), QLatin1String(c.type)));
            !s)
            return s;
    }
    return {};
}

} // namespace

namespace {

Status execAll(Db& db, const char* const* statements, int count)
{
    for (int i = 0; i < count; ++i) {
        if (Status s = db.exec(QString::fromLatin1(statements[i])); !s)
            return s;
    }
    return {};
}

} // namespace

Status ensureSchema(Db& db)
{
    if (Status s = execAll(db, kTables, int(std::size(kTables))); !s)
        return s;
    if (Status s = execAll(db, kSendLogSchema, kSendLogSchemaSize); !s)
        return s;
    if (Status s = addMissingColumns(db); !s)
        return s;
    if (Status s = execAll(db, kSchemaAfterColumns, int(std::size(kSchemaAfterColumns))); !s)
        return s;
    if (Status s = execAll(db, kBounceMailboxSchema, kBounceMailboxSchemaSize); !s)
        return s;
    return execAll(db, kDeliverySchema, kDeliverySchemaSize);
}

Status addToTotals(Db& db, qint64 addresses, qint64 sent)
{
    if (addresses == 0 && sent == 0)
        return {};
    return db.exec(QStringLiteral("UPDATE EntryTotals SET addresses = addresses + ?, sent = sent + ? WHERE id = 1"),
                   {addresses, sent});
}

Status recountTotals(Db& db)
{
    return db.exec(
        QStringLiteral("UPDATE EntryTotals SET addresses = (SELECT COUNT(EmailID) FROM EntryMaster),"
                       " sent = (SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND') WHERE id = 1"));
}

void createPrinterTable(Db& db)
{
    (void)db.exec(QStringLiteral("create Table Printer (brand varchar(25),Printertype varchar(25), "
                                 "PrinterModel varchar(25),CTModel varchar(25),Cost float, Price Float )"));
}

Status initialiseNewDatabase(Db& db, const QString& adminPasswordHash)
{
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    if (Status s = ensureSchema(db); !s)
        return s;
    if (Status s = db.exec(QStringLiteral("INSERT INTO user (username, pw, port, mtxtsendlimit) VALUES (?, ?, ?, ?)"),
                           {QStringLiteral("Admin"), adminPasswordHash, QStringLiteral("25"), QString()});
        !s)
        return s;
    return tx.commit();
}

} // namespace sollerin::store
