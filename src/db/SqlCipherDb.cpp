#include "db/SqlCipherDb.h"

#include "core/ErrnoText.h"
#include "core/OwnerOnly.h"
#include "core/SafeFiles.h"
#include "db/BackupFolder.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sollerin::db::kDamagedFile == SQLITE_CORRUPT);
static_assert(sollerin::db::kReadOnly == SQLITE_READONLY);
static_assert(sollerin::db::kDiskError == SQLITE_IOERR);
static_assert(sollerin::db::kDiskFull == SQLITE_FULL);
static_assert(sollerin::db::kCannotOpen == SQLITE_CANTOPEN);
static_assert(sollerin::db::kNotADatabase == SQLITE_NOTADB);

namespace sollerin::db {

namespace {

// How long a statement waits for another connection's change before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;
// How long a copy of the file as it stands waits for other connections
// before the copy goes page by page instead.
constexpr int kFileCopyWaitMs = 200;
// Bytes of the database file read and written at a time.
constexpr std::size_t kCopyChunk = std::size_t(8) << 20;
// The encrypted page of new files (SqlCipherDb::kNewPageSize). Each page read
// or written is decrypted or encrypted and authenticated on its own, and the
// index entries of a million rows fit far fewer large pages: 4 KiB takes about
// a third less time per changed row than the engine's own 1 KiB, which files
// made by earlier versions keep.
constexpr int kNewPageSize = SqlCipherDb::kNewPageSize;
constexpr int kFormerPageSize = 1024;

// The engine derives a file's key from the password and the salt at the
// start of the file.
constexpr int kSaltBytes = 16;
constexpr int kDerivedKeyBytes = 32;

// A setting of the engine, as text; empty when it has none of that name.
QByteArray pragmaText(sqlite3* db, const char* pragma)
{
    QByteArray value;
    sqlite3_exec(
        db, pragma,
        [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0])
                *static_cast<QByteArray*>(out) = values[0];
            return 0;
        },
        &value, nullptr);
    return value;
}

// The page size a file was found with, by path: further connections to a
// file that may have either try it first.
std::mutex pageSizesMutex;
std::map<QString, int>& knownPageSizes()
{
    static std::map<QString, int> sizes;
    return sizes;
}

// The page sizes to try for a file, most likely first. Nothing on the disk
// tells them apart before the key is applied; a file's length is a multiple
// of its page size, and a file (with its log) still empty is new.
std::vector<int> pageSizesToTry(const QString& path)
{
    const QFileInfo file(path), log(path + QStringLiteral("-wal"));
    if (file.size() == 0 && (!log.exists() || log.size() == 0))
        return {kNewPageSize};
    if (file.size() % kNewPageSize != 0)
        return {kFormerPageSize};
    std::vector<int> sizes{kNewPageSize, kFormerPageSize};
    const std::lock_guard lock(pageSizesMutex);
    const auto known = knownPageSizes().find(path);
    if (known != knownPageSizes().end() && known->second == kFormerPageSize)
        std::swap(sizes[0], sizes[1]);
    return sizes;
}

// The engine's own handle of a connection's database file or, with
// SQLITE_FCNTL_JOURNAL_POINTER, of its log; null when it has none open. The
// program reads and syncs these files only through the engine's handles: a
// descriptor of its own, once closed, would drop every lock the engine holds
// on the file, and another program would then take itself for its last user
// and remove the log under the open connections.
sqlite3_file* engineFile(sqlite3* db, int which)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", which, &file) != SQLITE_OK || !file || !file->pMethods)
        return nullptr;
    return file;
}

// The salt at the start of the file; empty while the file holds no page yet
// (a new database's first pages may still all be in its log).
QByteArray saltOf(sqlite3* db)
{
    sqlite3_file* file = engineFile(db, SQLITE_FCNTL_FILE_POINTER);
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (!file || file->pMethods->xRead(file, salt.data(), kSaltBytes, 0) != SQLITE_OK)
        return {};
    return salt;
}

// Keys pages of `bytes` on a connection just keyed, before its first read.
int setPageSize(sqlite3* db, int bytes)
{
    const QByteArray pragma = "PRAGMA cipher_page_size = " + QByteArray::number(bytes);
    return sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
}

Error errorOf(sqlite3* db, int rc)
{
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return Error::engine(rc, QString::fromUtf8(text ? text : sqlite3_errstr(rc)));
}

// A file that could not be written or synced.
Error writeError(const QString& file, int err)
{
    return Error::system(
        err, QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(file), core::errnoText(err)));
}

class SqliteRow final : public store::RowView {
public:
    explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) { }
    int columnCount() const override { return sqlite3_column_count(stmt_); }
    std::string_view utf8(int column) const override
    {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        if (!text)
            return {};
        return std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, column)));
    }
    QString text(int column) const override
    {
        const std::string_view v = utf8(column);
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }

private:
    sqlite3_stmt* stmt_;
};

} // namespace

// A prepared statement borrowed from the cache (or owned, when the cached one
// is busy in an enclosing loop); reset and handed back on destruction.
class SqlCipherDb::Statement {
public:
    Statement(sqlite3_stmt* stmt, Cached* cached) : stmt_(stmt), cached_(cached) { }
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)), cached_(other.cached_) { }
    Statement(const Statement&) = delete;
    ~Statement()
    {
        if (!stmt_)
            return;
        if (cached_) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            cached_->inUse = false;
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
    Cached* cached_;
};

struct SqlCipherDb::DerivedKey {
    std::mutex mutex;
    QByteArray literal; // empty until worked out
    QByteArray salt; // of the file, empty until read
    bool refused = false; // the file did not take it: the password is used
    int rounds = 0;
    const EVP_MD* digest = nullptr;
    ~DerivedKey() { OPENSSL_cleanse(literal.data(), std::size_t(literal.size())); }
};

QByteArray SqlCipherDb::derivedKeyFor(const QString& path, const QString& key)
{
    auto db = open(path, key);
    if (!db || !(*db)->derived_)
        return {};
    const DerivedKey& how = *(*db)->derived_;
    return derive(how.salt, key, how.rounds, how.digest);
}

QByteArray SqlCipherDb::derive(const QByteArray& salt, const QString& key, int rounds, const EVP_MD* digest)
{
    if (rounds <= 0 || !digest || salt.size() != kSaltBytes)
        return {};
    QByteArray password = key.toUtf8();
    unsigned char derived[kDerivedKeyBytes];
    const int made = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                       reinterpret_cast<const unsigned char*>(salt.constData()), kSaltBytes, rounds,
                                       digest, kDerivedKeyBytes, derived);
    OPENSSL_cleanse(password.data(), std::size_t(password.size()));
    if (made != 1)
        return {};
    QByteArray hex = QByteArray(reinterpret_cast<const char*>(derived), kDerivedKeyBytes).toHex();
    OPENSSL_cleanse(derived, sizeof derived);
    QByteArray literal = "x'" + hex + "'";
    OPENSSL_cleanse(hex.data(), std::size_t(hex.size()));
    return literal;
}

Result<std::unique_ptr<SqlCipherDb>> SqlCipherDb::open(const QString& path, const QString& key, OpenMode mode)
{
    QByteArray password = key.toUtf8();
    auto opened = openKeyed(path, key, password, mode);
    OPENSSL_cleanse(password.data(), std::size_t(password.size()));
    if (!opened)
        return opened;
    // How this engine derives the key: the version of the engine decides
    // the digest, a file's settings may change the rounds.
    auto how = std::make_shared<DerivedKey>();
    sqlite3* raw = (*opened)->db_;
    how->rounds = pragmaText(raw, "PRAGMA kdf_iter").toInt();
    const QByteArray algorithm = pragmaText(raw, "PRAGMA cipher_kdf_algorithm");
    if (algorithm.isEmpty() || algorithm.endsWith("SHA1"))
        how->digest = EVP_sha1(); // engines before version 4 know no other
    else if (algorithm.endsWith("SHA256"))
        how->digest = EVP_sha256();
    else if (algorithm.endsWith("SHA512"))
        how->digest = EVP_sha512();
    how->salt = saltOf(raw);
    (*opened)->derived_ = std::move(how);
    return opened;
}

Result<std::unique_ptr<SqlCipherDb>> SqlCipherDb::openKeyed(const QString& path, const QString& key,
                                                            const QByteArray& k, OpenMode mode)
{
    const bool exists = QFileInfo::exists(path);
    if (mode == OpenMode::ExistingOnly && !exists)
        return Error::engine(SQLITE_CANTOPEN, QStringLiteral("The database file %1 was not found.").arg(path));
    // The engine would make a new file readable by everyone; it opens this one instead.
    if (!exists)
        if (Status made = core::createOwnerOnlyFile(path); !made)
            return made.error();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<SqlCipherDb> db;
    sqlite3* raw = nullptr;
    const std::vector<int> pageSizes = pageSizesToTry(path);
    for (std::size_t attempt = 0; attempt < pageSizes.size(); ++attempt) {
        raw = nullptr;
        int rc = sqlite3_open_v2(file.constData(), &raw, flags, nullptr);
        db.reset(new SqlCipherDb(raw, path, key, pageSizes[attempt]));
        if (rc != SQLITE_OK) {
            Error e = errorOf(raw, rc);
            e.message += QStringLiteral(" (%1)").arg(path);
            return e;
        }
        // The first read below already waits for the file: another connection
        // closing at this moment holds it briefly while it tries to copy its
        // log back.
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        rc = sqlite3_key(raw, k.constData(), int(k.size()));
        if (rc != SQLITE_OK)
            return errorOf(raw, rc);
        rc = setPageSize(raw, pageSizes[attempt]);
        if (rc != SQLITE_OK)
            return errorOf(raw, rc);
        // Reading the schema proves the key; a wrong key or a foreign file fails here.
        auto s = db->getValue(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (s)
            break;
        // Read with the other page size, the file is not a database either.
        const bool unreadable =
            s.error().is(ErrorKind::Engine, SQLITE_NOTADB) || s.error().is(ErrorKind::Engine, SQLITE_CORRUPT);
        if (!unreadable || attempt + 1 == pageSizes.size()) {
            Error e = s.error();
            e.message += QStringLiteral(" (%1)").arg(path);
            return e;
        }
    }
    {
        const std::lock_guard lock(pageSizesMutex);
        knownPageSizes()[path] = db->pageSize_;
    }
    // The log is copied into the database every 4,000 pages (16 MB; 4 MB in
    // files of the former page size) rather than every 1,000: a page changed
    // many times is copied once, and each copy waits for the disk.
    // A change made meanwhile through another connection (see openAnother) is
    // waited for, up to a while, instead of failing at once as busy.
    // Every commit reaches the disk before it returns: an outcome reported
    // saved survives a power cut.
    const char* pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536;"
                          "PRAGMA temp_store=MEMORY; PRAGMA foreign_keys=OFF; PRAGMA wal_autocheckpoint=4000;";
    sqlite3_exec(raw, pragmas, nullptr, nullptr, nullptr);
    // A database we cannot write to is refused at once, not at the first change.
    const int rc = sqlite3_exec(raw, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return errorOf(raw, rc);
    return db;
}

Result<std::unique_ptr<SqlCipherDb>> SqlCipherDb::openAnotherConnection() const
{
    QByteArray literal;
    if (derived_) {
        const std::lock_guard lock(derived_->mutex);
        if (derived_->literal.isEmpty() && !derived_->refused)
            derived_->literal = derive(derived_->salt, key_, derived_->rounds, derived_->digest);
        if (!derived_->refused)
            literal = derived_->literal;
    }
    if (!literal.isEmpty()) {
        auto other = openKeyed(path_, key_, literal, OpenMode::ExistingOnly);
        OPENSSL_cleanse(literal.data(), std::size_t(literal.size()));
        if (other) {
            (*other)->derived_ = derived_;
            return std::move(*other);
        }
        if (!other.error().is(ErrorKind::Engine, SQLITE_NOTADB) && !other.error().is(ErrorKind::Engine, SQLITE_CORRUPT))
            return other.error();
        // Made with other settings than the engine's defaults: the password it is.
        const std::lock_guard lock(derived_->mutex);
        derived_->refused = true;
    }
    auto other = open(path_, key_, OpenMode::ExistingOnly);
    if (!other)
        return other.error();
    if (derived_) {
        // The file had no page yet when this connection was opened; it may have now.
        const std::lock_guard lock(derived_->mutex);
        if (derived_->salt.isEmpty())
            derived_->salt = (*other)->derived_->salt;
    }
    (*other)->derived_ = derived_;
    return std::move(*other);
}

Result<std::unique_ptr<store::Db>> SqlCipherDb::openAnother() const
{
    auto other = openAnotherConnection();
    if (!other)
        return other.error();
    return std::unique_ptr<store::Db>(std::move(*other));
}

Status SqlCipherDb::deferDurability(bool defer)
{
    if (!db_)
        return notOpen();
    // Deferred, a commit writes the log file and leaves it to the system's
    // cache; the next checkpoint or a sync of the log makes it durable.
    if (const int rc = sqlite3_exec(db_, defer ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL", nullptr,
                                    nullptr, nullptr);
        rc != SQLITE_OK)
        return errorOf(db_, rc);
    if (defer)
        return {};
    // Every commit made meanwhile is in the log file (or, after a checkpoint,
    // in the database file, synced by it): syncing the log makes them durable.
    sqlite3_file* log = engineFile(db_, SQLITE_FCNTL_JOURNAL_POINTER);
    if (!log)
        return {};
    errno = 0;
    if (log->pMethods->xSync(log, SQLITE_SYNC_NORMAL | SQLITE_SYNC_DATAONLY) != SQLITE_OK)
        return writeError(path_ + QStringLiteral("-wal"), errno != 0 ? errno : EIO);
    return {};
}

Status SqlCipherDb::quickCheck()
{
    // quick_check(1) stops at the first fault; a page that cannot even be
    // read or decrypted fails the statement itself.
    auto verdict = getValue(QStringLiteral("PRAGMA quick_check(1)"));
    QString fault = verdict ? *verdict : verdict.error().message;
    if (verdict && fault == QLatin1String("ok"))
        return {};
    // The engine heads its first finding with "*** in database main ***".
    if (fault.startsWith(QLatin1String("***")))
        fault = fault.section(QLatin1Char('\n'), 1).trimmed();
    return Error::engine(
        kDamagedFile,
        QStringLiteral("The database file %1 is damaged: %2.\nNothing was written to it. To go back to "
                       "the newest good copy, run \"sollerin restore\" with the newest file of %3; it keeps %1 "
                       "aside.")
            .arg(QDir::toNativeSeparators(path_), fault, QDir::toNativeSeparators(BackupFolder(path_).path())));
}

namespace {

// The copy is written past the system's cache where the file system
// allows it: it is not read again soon, and a whole database's worth of
// fresh cache pages cost more than the disk's own writing. Chunks and their
// places in the file are multiples of this.
constexpr std::size_t kDirectAlign = 4096;

// Every byte of the database file into `to`, read through the engine's own
// handle: a second descriptor of the file, once closed, would drop the
// engine's locks on it. `direct`: `to` was opened with O_DIRECT. `to` is on
// the disk when this returns.
Status copyBytes(sqlite3_file* from, int to, bool direct, const QString& file)
{
    sqlite3_int64 size = 0;
    if (const int rc = from->pMethods->xFileSize(from, &size); rc != SQLITE_OK)
        return Error::engine(rc, QStringLiteral("The database file cannot be read."));
    const auto length = std::size_t(std::min<sqlite3_int64>(size, kCopyChunk));
    const std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::aligned_alloc(kDirectAlign, (length + kDirectAlign - 1) / kDirectAlign * kDirectAlign)),
        &std::free);
    if (!buffer)
        return writeError(file, ENOMEM);
    const auto buffered = [&direct, to] {
        direct = false;
        return ::fcntl(to, F_SETFL, ::fcntl(to, F_GETFL) & ~O_DIRECT) == 0;
    };
    for (sqlite3_int64 at = 0; at < size;) {
        const int n = int(std::min<sqlite3_int64>(size - at, sqlite3_int64(length)));
        if (const int rc = from->pMethods->xRead(from, buffer.get(), n, at); rc != SQLITE_OK)
            return Error::engine(rc, QStringLiteral("The database file cannot be read."));
        // Past the cache, a write the file system will not take so (the last
        // chunk of a file of small pages may end off the disk's blocks) goes
        // through the cache instead, from then on.
        const bool whole = std::size_t(n) % kDirectAlign == 0;
        int err = direct && !whole ? EINVAL : core::writeAll(to, buffer.get(), n, at);
        if (err == EINVAL && direct) {
            if (!buffered())
                return writeError(file, errno);
            err = core::writeAll(to, buffer.get(), n, at);
        }
        if (err != 0)
            return writeError(file, err);
        // Through the cache, the disk starts on this chunk while the next one
        // is read, so that the sync below waits for the last chunks only.
        if (!direct)
            (void)::sync_file_range(to, at, n, SYNC_FILE_RANGE_WRITE);
        at += n;
    }
    // The sync alone decides whether the copy is whole (the disk's own cache
    // and the file's size).
    if (::fdatasync(to) != 0)
        return writeError(file, errno);
    return {};
}

// The copy's file, opened for writing past the cache where its file system
// allows that (not a tmpfs, for one); whether it does.
std::pair<int, bool> openCopyTarget(const QString& file)
{
    const QByteArray name = QFile::encodeName(file);
    const int direct = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_DIRECT);
    if (direct >= 0 || errno != EINVAL)
        return {direct, direct >= 0};
    return {::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC), false};
}

} // namespace

bool SqlCipherDb::copyFileAsItStands(const QString& file, Status& copied)
{
    // With the log emptied into the file and the write lock held, the file
    // alone is the whole database and nothing changes it: its bytes, already
    // encrypted, are the copy. Else (a reader or writer in the way) false.
    sqlite3_busy_timeout(db_, kFileCopyWaitMs);
    int rc = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (rc != SQLITE_OK)
        return false;
    struct stat log { };
    const QByteArray logName = QFile::encodeName(path_ + QStringLiteral("-wal"));
    const bool logEmpty = ::stat(logName.constData(), &log) == 0 ? log.st_size == 0 : errno == ENOENT;
    if (logEmpty) {
        sqlite3_file* from = nullptr;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &from) != SQLITE_OK || !from ||
            !from->pMethods) {
            copied = Error::engine(SQLITE_ERROR, QStringLiteral("The database file cannot be read."));
        } else if (const auto [to, direct] = openCopyTarget(file); to < 0) {
            copied = writeError(file, errno);
        } else {
            copied = copyBytes(from, to, direct, file);
            if (::close(to) != 0 && copied)
                copied = writeError(file, errno);
        }
    }
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return logEmpty;
}

Status SqlCipherDb::copyInto(const QString& file)
{
    if (Status copied; copyFileAsItStands(file, copied))
        return copied;

    sqlite3* raw = nullptr;
    const QByteArray name = QFile::encodeName(file);
    int rc = sqlite3_open_v2(name.constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> copy(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK)
        return errorOf(raw, rc);
    // Keyed before the first page arrives: the pages are written encrypted, never in clear.
    const QByteArray k = key_.toUtf8();
    rc = sqlite3_key(raw, k.constData(), int(k.size()));
    if (rc != SQLITE_OK)
        return errorOf(raw, rc);
    // Pages are copied as they are: the copy's page size is the database's.
    rc = setPageSize(raw, pageSize_);
    if (rc != SQLITE_OK)
        return errorOf(raw, rc);
    sqlite3_backup* backup = sqlite3_backup_init(raw, "main", db_, "main");
    if (!backup)
        return errorOf(raw, sqlite3_errcode(raw));
    // All pages in one step: one read transaction, so the copy is one consistent state.
    const int stepped = sqlite3_backup_step(backup, -1);
    rc = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        return errorOf(raw, stepped == SQLITE_OK ? SQLITE_ERROR : stepped);
    if (rc != SQLITE_OK)
        return errorOf(raw, rc);
    return {};
}

Result<QString> SqlCipherDb::keepBackup(const QString& occasion)
{
    if (!db_)
        return notOpen();
    const BackupFolder folder(path_);
    const auto failed = [&folder](Error e) {
        e.message = QStringLiteral("No copy of the database could be kept in %1: %2")
                        .arg(QDir::toNativeSeparators(folder.path()), e.message);
        return e;
    };
    auto partial = folder.newCopyFile(occasion);
    if (!partial)
        return failed(partial.error());
    Status done = copyInto(*partial);
    if (done) {
        auto opened = open(*partial, key_);
        done = opened ? Status{} : Status{opened.error()};
    }
    Result<QString> file = done ? folder.finish(*partial) : Result<QString>{done.error()};
    if (!file) {
        // An unfinished copy is no copy: it goes, the older ones stay.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(*partial + QLatin1String(suffix));
        return failed(file.error());
    }
    folder.prune();
    return file;
}

Result<QString> SqlCipherDb::keepDailyBackup()
{
    if (BackupFolder(path_).hasCopyFrom(QDate::currentDate()))
        return QString();
    return keepBackup(QStringLiteral("daily"));
}

SqlCipherDb::~SqlCipherDb()
{
    close();
}

void SqlCipherDb::close()
{
    for (auto& [text, c] : cache_)
        sqlite3_finalize(c.stmt);
    cache_.clear();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

Error SqlCipherDb::lastError() const
{
    return errorOf(db_, sqlite3_errcode(db_));
}

Error SqlCipherDb::notOpen() const
{
    return Error::engine(SQLITE_MISUSE, QStringLiteral("The database connection is closed."));
}

Result<SqlCipherDb::Statement> SqlCipherDb::prepare(const QString& sql, const store::Params& params)
{
    if (!db_)
        return notOpen();
    Cached* cached = nullptr;
    sqlite3_stmt* stmt = nullptr;
    auto it = cache_.find(sql);
    if (it != cache_.end() && !it->second.inUse) {
        cached = &it->second;
        stmt = it->second.stmt;
    } else {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return errorOf(db_, rc);
        }
        if (it == cache_.end() && stmt && cache_.size() < 256)
            cached = &cache_.emplace(sql, Cached{stmt, false}).first->second;
    }
    if (cached)
        cached->inUse = true;
    Statement statement(stmt, cached);
    if (stmt == nullptr) // an empty statement text
        return statement;
    if (int(params.size()) != sqlite3_bind_parameter_count(stmt))
        return Error::engine(SQLITE_RANGE, QStringLiteral("%1 values given for %2 parameters")
                                               .arg(params.size())
                                               .arg(sqlite3_bind_parameter_count(stmt)));
    int index = 1;
    for (const store::SqlValue& v : params) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto* i = std::get_if<qint64>(&v)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else {
            const QString s =
                std::holds_alternative<QDate>(v) ? store::dateToDb(std::get<QDate>(v)) : std::get<QString>(v);
            const QByteArray u = s.toUtf8();
            rc = sqlite3_bind_text(stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return errorOf(db_, rc);
        ++index;
    }
    return statement;
}

Status SqlCipherDb::exec(const QString& sql, const store::Params& params)
{
    auto st = prepare(sql, params);
    if (!st)
        return st.error();
    if (!st->get())
        return {};
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE)
        return errorOf(db_, rc);
    changes_ = sqlite3_changes(db_);
    return {};
}

Result<QString> SqlCipherDb::getValue(const QString& sql, const store::Params& params)
{
    auto st = prepare(sql, params);
    if (!st)
        return st.error();
    if (!st->get())
        return QString();
    const int rc = sqlite3_step(st->get());
    if (rc == SQLITE_DONE)
        return QString();
    if (rc != SQLITE_ROW)
        return errorOf(db_, rc);
    return SqliteRow(st->get()).text(0);
}

Result<std::shared_ptr<const store::RecordSet>> SqlCipherDb::query(const QString& sql, const store::Params& params)
{
    auto st = prepare(sql, params);
    if (!st)
        return st.error();
    sqlite3_stmt* stmt = st->get();
    QStringList names;
    const int columns = stmt ? sqlite3_column_count(stmt) : 0;
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf8(sqlite3_column_name(stmt, c));
    auto rs = std::make_shared<store::RecordSet>(names);
    if (!stmt)
        return std::shared_ptr<const store::RecordSet>(rs);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            rs->appendCell(c, text ? std::string_view(text, std::size_t(sqlite3_column_bytes(stmt, c)))
                                   : std::string_view());
        }
        rs->finishRow();
    }
    if (rc != SQLITE_DONE)
        return errorOf(db_, rc);
    return std::shared_ptr<const store::RecordSet>(rs);
}

Status SqlCipherDb::forEach(const QString& sql, const store::Params& params,
                            const std::function<bool(const store::RowView&)>& onRow)
{
    auto st = prepare(sql, params);
    if (!st)
        return st.error();
    if (!st->get())
        return {};
    SqliteRow row(st->get());
    int rc;
    while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
        if (!onRow(row))
            return {};
    }
    if (rc != SQLITE_DONE)
        return errorOf(db_, rc);
    return {};
}

Status SqlCipherDb::begin()
{
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}

Status SqlCipherDb::commit()
{
    return exec(QStringLiteral("COMMIT"));
}

Status SqlCipherDb::rollback()
{
    return exec(QStringLiteral("ROLLBACK"));
}

} // namespace sollerin::db
