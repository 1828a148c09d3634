#pragma once
// The encrypted single-file database: SQLCipher with the installation's
// database password as key. A wrong key is refused when the file is opened.
// A new file is readable by its owner only; the engine gives its log files
// the same rights.

#include "store/Db.h"

#include <map>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct evp_md_st;

namespace sollerin::db {

// The code of an error that says the file is damaged (the engine's own).
inline constexpr int kDamagedFile = 11;
// Other codes of the engine an operator can do something about.
inline constexpr int kReadOnly = 8;
inline constexpr int kDiskError = 10;
inline constexpr int kDiskFull = 13;
inline constexpr int kCannotOpen = 14;
inline constexpr int kNotADatabase = 26;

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
    // Further connections are keyed with the key the password gives for
    // this file, worked out once: the password's slow derivation is not
    // repeated for each of them.
    Result<std::unique_ptr<store::Db>> openAnother() const override;
    // The same, with what only this engine does (the quick check, the copy of the day).
    Result<std::unique_ptr<SqlCipherDb>> openAnotherConnection() const;
    Status deferDurability(bool defer) override;

    const QString& path() const { return path_; }
    // Bytes per encrypted page: kNewPageSize for files made now, 1024 for
    // files made by earlier versions.
    int pageSize() const { return pageSize_; }
    static constexpr int kNewPageSize = 4096;

    // Reads every page and checks the structure of the file; the first fault
    // found is the error (kDamagedFile), naming the file.
    Status quickCheck();

    // Copies the database into a file of the backups folder, encrypted with
    // the same key: the file's bytes as they stand when no other connection
    // is in the way, else page by page with the engine's online backup. The
    // copy is opened with that key before the oldest copies are removed.
    Result<QString> keepBackup(const QString& occasion) override;
    QString filePath() const override { return path_; }
    // The copy of the day: made unless one was made today already (an empty
    // path then).
    Result<QString> keepDailyBackup();

    // The key the password `key` gives for the file at `path`, as the
    // engine takes a ready key ("x'<hex>'"); empty when the file cannot be
    // opened with it.
    static QByteArray derivedKeyFor(const QString& path, const QString& key);

private:
    struct DerivedKey;
    SqlCipherDb(sqlite3* db, const QString& path, const QString& key, int pageSize)
        : db_(db), path_(path), key_(key), pageSize_(pageSize)
    { }
    // The key `key` gives with the file's `salt` (kSaltBytes of them).
    static QByteArray derive(const QByteArray& salt, const QString& key, int rounds, const evp_md_st* digest);
    // `keyBytes`: the password as text, or a derived key.
    static Result<std::unique_ptr<SqlCipherDb>> openKeyed(const QString& path, const QString& key,
                                                          const QByteArray& keyBytes, OpenMode mode);

    class Statement;
    Result<Statement> prepare(const QString& sql, const store::Params& params);
    Error lastError() const;
    Error notOpen() const;
    Status copyInto(const QString& file);
    // The file's own bytes into `file` when nothing else needs the
    // database meanwhile; false (nothing copied) when a connection is in the
    // way. `copied` says how the copy went.
    bool copyFileAsItStands(const QString& file, Status& copied);

    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_ = nullptr;
    const QString path_; // fixed at open: openAnother() reads them from any thread
    const QString key_;
    const int pageSize_; // of the encrypted pages, as the file was found or made
    // Shared with the connections opened from this one.
    std::shared_ptr<DerivedKey> derived_;
    std::map<QString, Cached> cache_; // node-based: entries stay put while others are added
    qint64 changes_ = 0;
};

} // namespace sollerin::db
