/*
 * Runs database work on a worker thread and hands the outcome back to the thread of this object.
 * Both load() and run() go through connection(), so the worker has one connection that is opened
 * by the first job and reused. load() stamps each request with a generation, which a later load()
 * or cancel() outdates.
 */
#include "views/GridLoader.h"

namespace sollerin::views {

GridLoader::GridLoader(const store::Db& db, QObject* parent)
    : QObject(parent), ownerDb_(db), worker_(QStringLiteral("grid-loader"))
{ }

GridLoader::~GridLoader()
{
    // The connection closes on the thread that used it.
    worker_.call([this] { db_.reset(); });
    worker_.finish();
}

Result<store::Db*> GridLoader::connection()
{
    // A failed open leaves db_ empty, so the next job tries again.
    if (!db_) {
        auto own = ownerDb_.openAnother();
        if (!own)
            return own.error();
        db_ = std::move(*own);
    }
    return db_.get();
}

void GridLoader::load(std::vector<store::Statement> statements,
                      std::function<void(std::optional<std::vector<GridRecords>>)> done)
{
    const quint64 generation = ++generation_;
    ++inFlight_;
    worker_.post(
        [this, statements = std::move(statements)] {
            std::vector<GridRecords> results;
            results.reserve(statements.size());
            const Result<store::Db*> db = connection();
            // Without a connection each statement still gets a result, the connection's error, so
            // results[i] always answers statements[i].
            for (const store::Statement& s : statements)
                results.push_back(db ? (*db)->query(s.sql, s.params) : GridRecords(db.error()));
            return results;
        },
        this,
        [this, generation, done = std::move(done)](std::vector<GridRecords> results) {
            --inFlight_;
            if (generation == generation_)
                done(std::move(results));
            else
                done(std::nullopt);
        });
}

// When no connection can be opened `work` is skipped, yet `done` still runs.
void GridLoader::run(std::function<void(store::Db& db)> work, std::function<void()> done)
{
    worker_.post(
        [this, work = std::move(work)] {
            if (const Result<store::Db*> db = connection())
                work(**db);
        },
        this, std::move(done));
}

} // namespace sollerin::views
