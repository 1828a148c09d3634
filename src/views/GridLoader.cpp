#include "views/GridLoader.h"

namespace sollerin::views {

GridLoader::GridLoader(const store::Db& db, QObject* parent) : QObject(parent), ownerDb_(db)
{
    thread_.setObjectName(QStringLiteral("grid-loader"));
    home_ = new QObject;
    home_->moveToThread(&thread_);
    thread_.start();
}

GridLoader::~GridLoader()
{
    // The connection closes on the thread that used it.
    QMetaObject::invokeMethod(
        home_, [this] { db_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete home_;
}

Result<store::Db*> GridLoader::connection()
{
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
    QMetaObject::invokeMethod(
        home_,
        [this, generation, statements = std::move(statements), done = std::move(done)]() mutable {
            std::vector<GridRecords> results;
            results.reserve(statements.size());
            const Result<store::Db*> db = connection();
            for (const store::Statement& s : statements)
                results.push_back(db ? (*db)->query(s.sql, s.params) : GridRecords(db.error()));
            QMetaObject::invokeMethod(
                this,
                [this, generation, results = std::move(results), done = std::move(done)]() mutable {
                    --inFlight_;
                    if (generation == generation_)
                        done(std::move(results));
                    else
                        done(std::nullopt);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void GridLoader::run(std::function<void(store::Db& db)> work, std::function<void()> done)
{
    QMetaObject::invokeMethod(
        home_,
        [this, work = std::move(work), done = std::move(done)]() mutable {
            if (const Result<store::Db*> db = connection())
                work(**db);
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace sollerin::views
