#pragma once
// The database behind the program: one connection, statements with bound
// parameters, the single-value lookup and record sets for lists and grids.
// The embedded encrypted file is one backend; others can follow.

#include "core/Result.h"
#include "store/RecordSet.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace sollerin::store {

// A bound value. Dates are stored so that equality and ranges compare as dates.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QDate>;
using Params = std::vector<SqlValue>;

// One row handed to a streaming callback; valid only during the call.
class RowView {
public:
    virtual ~RowView() = default;
    virtual int columnCount() const = 0;
    virtual QString text(int column) const = 0; // null reads as empty text
    virtual std::string_view utf8(int column) const = 0;
};

class Db {
public:
    virtual ~Db() = default;

    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // Runs a statement that changes data.
    virtual Status exec(const QString& sql, const Params& params = {}) = 0;
    // Rows changed by the last exec.
    virtual qint64 changes() const = 0;

    // First column of the first row; a null or no row reads as empty text.
    virtual Result<QString> getValue(const QString& sql, const Params& params = {}) = 0;

    // The whole result, for lists and grids.
    virtual Result<std::shared_ptr<const RecordSet>> query(const QString& sql, const Params& params = {}) = 0;

    // Streams the result row by row; the callback returns false to stop early.
    virtual Status forEach(const QString& sql, const Params& params,
                           const std::function<bool(const RowView&)>& onRow) = 0;

    virtual Status begin() = 0;
    virtual Status commit() = 0;
    virtual Status rollback() = 0;

    // A new connection to the same database, for work on another thread: a
    // connection is only ever used by one thread at a time. It may be called
    // from any thread: it reads only what was fixed when this one was opened.
    // Fails where the backend offers no second connection.
    virtual Result<std::unique_ptr<Db>> openAnother() const
    {
        return Error::program(QStringLiteral("This database offers no second connection."));
    }

    // With true, commits from now on may reach the disk a while after they
    // return, which makes a long run of them quicker; a crash of the program
    // loses none of them, a power cut may lose the last. False makes every
    // one of them durable before it returns. For a run of writes whose end
    // alone is reported as saved.
    [[nodiscard]] virtual Status deferDurability(bool defer)
    {
        (void)defer;
        return {};
    }

    // The file the database lives in; empty for a backend without one.
    // Files that belong to it are kept beside it.
    virtual QString filePath() const { return {}; }

    // Keeps a consistent copy of the whole database, made before a change that
    // cannot be undone; `occasion` (lower-case letters and '-') names it.
    // The copy's path. Fails where the backend keeps no copies.
    virtual Result<QString> keepBackup(const QString& occasion)
    {
        (void)occasion;
        return Error::program(QStringLiteral("This database keeps no copies."));
    }
};

// Rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Db& db) : db_(db), status_(db.begin()) { }
    ~Transaction()
    {
        if (status_.ok() && !done_)
            (void)db_.rollback(); // nothing more can be done in a destructor
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Status& started() const { return status_; }
    Status commit()
    {
        done_ = true;
        return status_.ok() ? db_.commit() : status_;
    }

private:
    Db& db_;
    Status status_;
    bool done_ = false;
};

// The text a date is stored as.
QString dateToDb(const QDate& date);
QDate dateFromDb(const QString& text);

} // namespace sollerin::store
