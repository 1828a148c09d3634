#pragma once
// The encrypted single-file database: SQLCipher with the installation's
// database password as key. A wrong key is refused when the file is opened.

#include "store/Db.h"

#include <map>

struct sqlite3;
struct sqlite3_stmt;

namespace sollerin::db {

class SqlCipherDb final : public store::Db {
public:
    enum class OpenMode {
        ExistingOnly,
        CreateIfMissing
    };

    static Result<std::unique_ptr<SqlCipherDb>> open(const QString& path, const QString& key,
                                                     OpenMode mode = OpenMode::ExistingOnly);
    ~SqlCipherDb() override;

    bool isOpen() const override { return db_ != nullptr; }
    void close() override;

    Status exec(const QString& sql, const store::Params& params = {}) override;
    qint64 changes() const override { return changes_; }
    Result<QString> getValue(const QString& sql, const store::Params& params = {}) override;
    Result<std::shared_ptr<const store::RecordSet>> query(const QString& sql,
                                                          const store::Params& params = {}) override;
    Status forEach(const QString& sql, const store::Params& params,
                   const std::function<bool(const store::RowView&)>& onRow) override;
    Status begin() override;
    Status commit() override;
    Status rollback() override;
    Result<std::unique_ptr<store::Db>> openAnother() const override;

private:
    SqlCipherDb(sqlite3* db, const QString& path, const QString& key) : db_(db), path_(path), key_(key) { }

    class Statement;
    Result<Statement> prepare(const QString& sql, const store::Params& params);
    Error lastError() const;
    Error notOpen() const;

    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    const QString path_; // fixed at open: openAnother() reads them from any thread
    const QString key_;
    std::map<QString, Cached> cache_; // node-based: entries stay put while others are added
    qint64 changes_ = 0;
};

} // namespace sollerin::db
