#pragma once
// Runs the statements behind the grids on a thread of its own ("grid-loader")
// with a database connection of its own, so that reading a hundred thousand
// rows never holds up the window. The results come back on the owner's
// thread; a load asked for later makes an earlier one's results go unused.

#include "core/Result.h"
#include "core/WorkerThread.h"
#include "store/Db.h"
#include "store/MailboxQueries.h"
#include "store/RecordSet.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sollerin::views {

using GridRecords = Result<std::shared_ptr<const store::RecordSet>>;

class GridLoader : public QObject {
    Q_OBJECT
public:
    // db: the owner's connection; only its openAnother() is used, on the
    // loader's thread.
    explicit GridLoader(const store::Db& db, QObject* parent = nullptr);
    ~GridLoader() override;

    // Runs the statements in order on the loader's thread; `done` gets one
    // result each, on this object's thread, or none when a later load was
    // asked for (or cancel() called) meanwhile. It is not called once this
    // object is gone.
    void load(std::vector<store::Statement> statements,
              std::function<void(std::optional<std::vector<GridRecords>>)> done);
    // Runs `work` with the loader's connection on its thread (after the loads
    // asked before it), then `done` on this object's thread.
    void run(std::function<void(store::Db& db)> work, std::function<void()> done);
    // Forgets the load in flight: its results go unused.
    void cancel() { ++generation_; }
    bool loading() const { return inFlight_ > 0; }

private:
    // The loader's own connection, opened on its thread at first use.
    Result<store::Db*> connection();

    const store::Db& ownerDb_;
    std::unique_ptr<store::Db> db_; // the loader's connection, used on its thread only
    quint64 generation_ = 0; // owner's thread
    int inFlight_ = 0; // owner's thread
    core::WorkerThread worker_; // last: its work uses the members above
};

} // namespace sollerin::views
