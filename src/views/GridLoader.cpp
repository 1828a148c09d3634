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

void GridLoader::load(std::vector<Statement> statements,
                      std::function<void(std::optional<std::vector<GridRecords>>)> done)
{
    const quint64 generation = ++generation_;
    ++inFlight_;
    QMetaObject::invokeMethod(
        home_,
        [this, generation, statements = std::move(statements), done = std::move(done)]() mutable {
            std::vector<GridRecords> results;
            results.reserve(statements.size());
            if (!db_) {
                auto own = ownerDb_.openAnother();
                if (own)
                    db_ = std::move(*own);
                else
                    for (std::size_t i = 0; i < statements.size(); ++i)
                        results.emplace_back(own.error());
            }
            if (db_)
                for (const Statement& s : statements)
                    results.push_back(db_->query(s.sql, s.params));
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
            if (!db_) {
                if (auto own = ownerDb_.openAnother())
                    db_ = std::move(*own);
            }
            if (db_)
                work(*db_);
            QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace sollerin::views
