#include "store/MailboxQueries.h"

#include "core/Clock.h"

namespace sollerin::store {

namespace {

QString select(Mailbox box)
{
    // Each list reads its own partial index; without statistics the planner
    // would rather search a wider index and then visit the table.
    const char* index = box == Mailbox::Inbox  ? "ix_entry_inbox_names"
                        : box == Mailbox::Sent ? "ix_entry_sent_names"
                                               : "ix_entry_removed_names";
    return QStringLiteral("SELECT DISTINCT EmailID, Category, User, RemoveItem, status, firstname, lastname"
                          " FROM EntryMaster INDEXED BY ") +
           QLatin1String(index) + QStringLiteral(" WHERE ");
}

// The three lists. These texts are repeated word for word by the partial
// indexes of the schema, so each selection reads only its own rows.
QString listCondition(Mailbox box)
{
    switch (box) {
    case Mailbox::Inbox:
        return QStringLiteral("(status = '' OR status IS NULL) AND (RemoveItem = 'N' OR RemoveItem IS NULL)");
    case Mailbox::Sent:
        return QStringLiteral("status = 'SEND' AND (RemoveItem = 'N' OR RemoveItem IS NULL)");
    case Mailbox::Removed:
        break;
    }
    return QStringLiteral("(RemoveItem = 'Y' OR RemoveItem = 'F')");
}

void addIfSet(Statement& st, const char* condition, const QString& value)
{
    if (value.isEmpty())
        return;
    st.sql += QLatin1String(condition);
    st.params.emplace_back(value);
}

void addIfSet(Statement& st, const char* condition, const QDate& value)
{
    if (!value.isValid())
        return;
    st.sql += QLatin1String(condition);
    st.params.emplace_back(value);
}

} // namespace

Statement mailboxAll(Mailbox box)
{
    return {select(box) + listCondition(box), {}};
}

Statement countrySummaryAll()
{
    return {QStringLiteral("SELECT cont, ci, C1, SUM(E1) FROM EntryMasterSum GROUP BY cont, ci, C1"), {}};
}

Statement userSummaryAll()
{
    return {QStringLiteral("SELECT user1, SUM(E1), SUM(status1), SUM(E1) - SUM(status1) FROM EntryMasterSum"
                           " WHERE user1 <> '' GROUP BY user1 ORDER BY SUM(E1) DESC"),
            {}};
}

Statement mailboxFiltered(Mailbox box, const GridFilter& f)
{
    // Rows without an entry date, or without any of country, city, category
    // and user, stay out of the filtered lists.
    Statement st{select(box) + listCondition(box) +
                     QStringLiteral(" AND (country IS NOT NULL OR city IS NOT NULL OR Category IS NOT NULL"
                                    " OR User IS NOT NULL) AND mdate IS NOT NULL"),
                 {}};
    addIfSet(st, " AND User = ?", f.user);
    addIfSet(st, " AND Category = ?", f.category);
    addIfSet(st, " AND country = ?", f.country);
    addIfSet(st, " AND city = ?", f.city);
    addIfSet(st, " AND mdate >= ?", f.from);
    addIfSet(st, " AND mdate <= ?", f.to);
    return st;
}

Statement countrySummaryFiltered(const GridFilter& f)
{
    Statement st{QStringLiteral("SELECT cont, ci, C1, SUM(E1) FROM EntryMasterSum WHERE C1 <> ''"), {}};
    addIfSet(st, " AND user1 = ?", f.user);
    addIfSet(st, " AND C1 = ?", f.category);
    addIfSet(st, " AND cont = ?", f.country);
    addIfSet(st, " AND ci = ?", f.city);
    st.sql += QStringLiteral(" GROUP BY cont, ci, C1");
    return st;
}

Statement userSummaryFiltered(const GridFilter& f)
{
    // Country, city and dates do not narrow the per-user summary.
    Statement st{QStringLiteral("SELECT user1, SUM(E1), SUM(status1), SUM(E1) - SUM(status1) FROM EntryMasterSum"
                                " WHERE user1 <> ''"),
                 {}};
    addIfSet(st, " AND user1 = ?", f.user);
    addIfSet(st, " AND C1 = ?", f.category);
    st.sql += QStringLiteral(" GROUP BY user1 ORDER BY SUM(E1) DESC");
    return st;
}

Statement runInbox(const GridFilter& f)
{
    return f.user == QLatin1String("Admin") ? mailboxAll(Mailbox::Inbox) : mailboxFiltered(Mailbox::Inbox, f);
}

Statement runAddressCount(const GridFilter& f)
{
    Statement st = runInbox(f);
    st.sql = QStringLiteral("SELECT COUNT(DISTINCT EmailID) FROM (") + st.sql +
             QStringLiteral(") WHERE EmailID <> '' AND EmailID NOT IN"
                            " (SELECT EmailID FROM UncertainSend WHERE EmailID IS NOT NULL)");
    return st;
}

Result<QStringList> runAddresses(Db& db, const GridFilter& selection)
{
    const Statement st = runInbox(selection);
    QStringList addresses;
    const Status read = db.forEach(st.sql, st.params, [&](const RowView& row) {
        addresses.append(row.text(0));
        return true;
    });
    if (!read)
        return read.error();
    return addresses;
}

Result<qint64> countRunAddresses(Db& db, const GridFilter& selection)
{
    const Statement st = runAddressCount(selection);
    const Result<QString> count = db.getValue(st.sql, st.params);
    if (!count)
        return count.error();
    return count->toLongLong();
}

std::vector<Statement> counterStatements(const QString& u, const QString& c, const QDate& today)
{
    auto st = [](const char* sql, Params params) { return Statement{QString::fromLatin1(sql), std::move(params)}; };
    const bool namedUser = !u.isEmpty() && u != QLatin1String("Admin");
    std::vector<Statement> out;
    // Without a category the whole-table totals come from the totals row.
    out.push_back(c.isEmpty() ? st("SELECT addresses FROM EntryTotals WHERE id = 1", {})
                              : st("SELECT COUNT(EmailID) FROM EntryMaster WHERE User = ? AND Category = ?", {u, c}));
    out.push_back(
        c.isEmpty()
            ? st("SELECT sent FROM EntryTotals WHERE id = 1", {})
            : st("SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND Category = ?", {u, c}));
    // The per-user figures only without a category, for a named user.
    const bool perUser = c.isEmpty() && namedUser;
    out.push_back(perUser ? st("SELECT COUNT(EmailID) FROM EntryMaster WHERE User = ?", {u}) : Statement{});
    out.push_back(perUser ? st("SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ?", {u})
                          : Statement{});
    // Today's work: sends and set-asides stamped today, and the entries made today.
    out.push_back(st("SELECT (SELECT COUNT(status) FROM EntryMaster WHERE status = 'SEND' AND User = ? AND sdate = ?)"
                     " + (SELECT COUNT(status) FROM EntryMaster WHERE RemoveItem = 'Y'"
                     " AND (status < 'SEND' OR status > 'SEND') AND User = ? AND sdate = ?)",
                     {u, today, u, today}));
    out.push_back(st("SELECT COUNT(EmailID) FROM EntryMaster WHERE User = ? AND mdate = ?", {u, today}));
    return out;
}

Result<CounterLines> countFigures(Db& db, const QString& u, const QString& c, const QDate& today)
{
    QString f[6]; // inbox, sent, user inbox, user sent, sent today, entries today
    const std::vector<Statement> statements = counterStatements(u, c, today);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (statements[i].sql.isEmpty())
            continue; // not computed: empty text
        auto value = db.getValue(statements[i].sql, statements[i].params);
        if (!value)
            return value.error();
        f[i] = *value;
    }
    auto diff = [](const QString& a, const QString& b) { return QString::number(a.toLongLong() - b.toLongLong()); };
    CounterLines lines;
    lines.totals = QStringLiteral("InBox:  ") + f[0] + QStringLiteral("   Sent Items:  ") + f[1] +
                   QStringLiteral("    Pending:  ") + diff(f[0], f[1]);
    lines.perUser = u + QStringLiteral("  InBox:  ") + f[2] + QStringLiteral("  Sent:  ") + f[3] +
                    QStringLiteral("  Pending:  ") + diff(f[2], f[3]);
    lines.today = core::dateText(today) + QStringLiteral("  : Entries:  ") + f[5] + QStringLiteral("  : Sent :  ") +
                  f[4] + QStringLiteral("  : Pending:  ") + diff(f[5], f[4]);
    return lines;
}

} // namespace sollerin::store
