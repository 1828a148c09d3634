#include "store/OutcomeLog.h"

#include "core/ErrnoText.h"
#include "core/SafeFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sollerin::store {

namespace {

constexpr quint32 kMagic = 0x534f4c31; // "SOL1"
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kHeadBytes = 4 + 8 + kNonceBytes + 4;
// One record holds an address and a sender's name: far below this.
constexpr quint32 kMaxRecord = 64 * 1024;
// A log is emptied every few hundred records; a larger file is not ours.
constexpr qint64 kMaxFile = qint64(512) * 1024 * 1024;
// The file is laid out in zeros this far ahead of its records, so that the
// sync after a record writes that record alone, not the file's new length too.
constexpr qint64 kAheadBytes = 256 * 1024;
// The first byte of a record's text: which kind it is.
constexpr quint8 kOutcomeRecord = 1;
constexpr quint8 kGoingRecord = 2;

Error fileError(const QString& what, const QString& path, int err)
{
    return Error::system(err,
                         QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(path), core::errnoText(err)));
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx() = default;
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};

void putU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}
void putU64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}
quint64 getLe(const char* p, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

QByteArray plainOf(const LoggedOutcome& o)
{
    QByteArray plain;
    QDataStream out(&plain, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    if (o.going) {
        out << quint8(kGoingRecord) << qint64(o.day.toJulianDay()) << o.address;
        if (!o.alsoGoing.isEmpty())
            out << o.alsoGoing;
        return plain;
    }
    out << quint8(kOutcomeRecord) << o.delivered << qint64(o.day.toJulianDay()) << o.address << o.fromName
        << bool(o.log);
    if (o.log)
        out << o.log->at << o.log->user << o.log->address << o.log->outcome << qint32(o.log->code) << o.log->reply
            << o.log->messageId << o.log->runId;
    return plain;
}

std::optional<LoggedOutcome> outcomeOf(const QByteArray& plain, quint64 seq)
{
    QDataStream in(plain);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0;
    LoggedOutcome o;
    qint64 day = 0;
    bool logged = false;
    in >> version;
    if (version == kGoingRecord) {
        in >> day >> o.address;
        if (!in.atEnd()) // written while several messages were going
            in >> o.alsoGoing;
        if (in.status() != QDataStream::Ok || o.address.isEmpty())
            return std::nullopt;
        o.going = true;
        o.day = QDate::fromJulianDay(day);
        o.seq = seq;
        return o;
    }
    in >> o.delivered >> day >> o.address >> o.fromName >> logged;
    if (logged) {
        SendLogEntry e;
        qint32 code = 0;
        in >> e.at >> e.user >> e.address >> e.outcome >> code >> e.reply >> e.messageId >> e.runId;
        e.code = code;
        o.log = std::move(e);
    }
    if (in.status() != QDataStream::Ok || version != kOutcomeRecord || o.address.isEmpty())
        return std::nullopt;
    o.day = QDate::fromJulianDay(day);
    o.seq = seq;
    return o;
}

} // namespace

// Seals records under the log's key. The key is set up once; each record
// gets a fresh random nonce, drawn from a pool filled a few hundred at a time.
class OutcomeLog::Sealer {
public:
    explicit Sealer(const QByteArray& key)
    {
        ready_ = ctx_.ctx && EVP_EncryptInit_ex(ctx_.ctx, EVP_aes_256_gcm(), nullptr,
                                                reinterpret_cast<const unsigned char*>(key.constData()), nullptr) == 1;
    }

    // The sequence number, in the clear, is also bound to the record by the tag.
    std::optional<QByteArray> seal(quint64 seq, const QByteArray& plain)
    {
        if (!ready_)
            return std::nullopt;
        if (poolUsed_ == pool_.size()) {
            if (RAND_bytes(pool_.data(), int(pool_.size())) != 1)
                return std::nullopt;
            poolUsed_ = 0;
        }
        const unsigned char* nonce = pool_.data() + poolUsed_;
        // Moves on before encrypting, so a nonce is not used again even when the sealing below
        // fails. GCM loses its protection if one nonce seals two texts under the same key.
        poolUsed_ += kNonceBytes;
        QByteArray record;
        record.reserve(kHeadBytes + plain.size() + kTagBytes);
        putU32(record, kMagic);
        putU64(record, seq);
        record.append(reinterpret_cast<const char*>(nonce), kNonceBytes);
        putU32(record, quint32(plain.size()));
        const qsizetype sealedAt = record.size();
        // Grown to full size before the pointers below are taken, since a later resize could move
        // the buffer. GCM output is as long as its input, so the tag belongs at sealed +
        // plain.size().
        record.resize(sealedAt + plain.size() + kTagBytes);
        auto* sealed = reinterpret_cast<unsigned char*>(record.data()) + sealedAt;
        const auto* seqBytes = reinterpret_cast<const unsigned char*>(record.constData()) + 4;
        int len = 0;
        int tail = 0;
        // This init passes only the nonce; cipher and key stay from the constructor. The null
        // output buffer makes the first update take the 8 sequence bytes as additional data,
        // covered by the tag but not encrypted. The tag can be fetched only after the final step.
        if (EVP_EncryptInit_ex(ctx_.ctx, nullptr, nullptr, nullptr, nonce) != 1 ||
            EVP_EncryptUpdate(ctx_.ctx, nullptr, &len, seqBytes, 8) != 1 ||
            EVP_EncryptUpdate(ctx_.ctx, sealed, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                              int(plain.size())) != 1 ||
            EVP_EncryptFinal_ex(ctx_.ctx, sealed + len, &tail) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx_.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, sealed + plain.size()) != 1)
            return std::nullopt;
        return record;
    }

private:
    static constexpr std::size_t kPoolNonces = 256;
    CipherCtx ctx_;
    bool ready_ = false;
    std::array<unsigned char, kPoolNonces * kNonceBytes> pool_{};
    std::size_t poolUsed_ = pool_.size();
};

namespace {

// Reverses Sealer::seal for one record. The sequence number must be encoded as the same 8
// little-endian bytes, or the tag will not match. The final step compares the tag, so a wrong key,
// a changed number or altered text gives no value instead of wrong plain text.
std::optional<QByteArray> open(const QByteArray& key, quint64 seq, const QByteArray& nonce, const QByteArray& sealed,
                               const QByteArray& tag)
{
    CipherCtx c;
    QByteArray seqBytes;
    putU64(seqBytes, seq);
    QByteArray plain(sealed.size(), '\0');
    QByteArray expected = tag;
    int len = 0;
    int tail = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, k, n) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(seqBytes.constData()),
                          int(seqBytes.size())) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(sealed.constData()), int(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, expected.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1)
        return std::nullopt;
    return plain;
}

// Without a row getValue gives empty text, which converts to 0; the first record is numbered 1, so
// nothing is skipped then.
Result<quint64> takenInSeq(Db& db)
{
    Result<QString> seq = db.getValue(QStringLiteral("SELECT seq FROM OutcomeLogState WHERE id = 1"));
    if (!seq)
        return seq.error();
    return seq->toULongLong();
}

// The key of the log, made the first time.
Result<QByteArray> logKey(Db& db)
{
    Result<QString> hex = db.getValue(QStringLiteral("SELECT key FROM OutcomeLogState WHERE id = 1"));
    if (!hex)
        return hex.error();
    if (!hex->isEmpty()) {
        const QByteArray key = QByteArray::fromHex(hex->toLatin1());
        if (key.size() != kKeyBytes)
            return Error::program(QStringLiteral("The key of the outcome log in the database is damaged."));
        return key;
    }
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1)
        return Error::program(QStringLiteral("No random key could be made for the outcome log."));
    if (Status s = db.exec(QStringLiteral("INSERT OR REPLACE INTO OutcomeLogState (id, seq, key) VALUES"
                                          " (1, COALESCE((SELECT seq FROM OutcomeLogState WHERE id = 1), 0), ?)"),
                           {QString::fromLatin1(key.toHex())});
        !s)
        return s.error();
    return key;
}

// `end`, when given, gets the offset just past the last whole record.
Result<std::vector<LoggedOutcome>> readRecords(const QString& path, const QByteArray& key, qint64* end = nullptr)
{
    std::vector<LoggedOutcome> records;
    QFile file(path);
    if (!file.exists())
        return records;
    if (!file.open(QIODevice::ReadOnly))
        return Error::program(QStringLiteral("The outcome log %1 cannot be read: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (file.size() > kMaxFile)
        return Error::program(
            QStringLiteral("The outcome log %1 is too large to be ours.").arg(QDir::toNativeSeparators(path)));
    const QByteArray bytes = file.readAll();
    qsizetype at = 0;
    while (bytes.size() - at >= kHeadBytes) {
        const char* p = bytes.constData() + at;
        if (quint32(getLe(p, 4)) != kMagic)
            break;
        const quint64 seq = getLe(p + 4, 8);
        const QByteArray nonce(p + 12, kNonceBytes);
        const quint32 length = quint32(getLe(p + 12 + kNonceBytes, 4));
        if (length > kMaxRecord || bytes.size() - at - kHeadBytes < qsizetype(length) + kTagBytes)
            break;
        const QByteArray sealed(p + kHeadBytes, length);
        const QByteArray tag(p + kHeadBytes + length, kTagBytes);
        const std::optional<QByteArray> plain = open(key, seq, nonce, sealed, tag);
        if (!plain)
            break;
        std::optional<LoggedOutcome> outcome = outcomeOf(*plain, seq);
        if (!outcome)
            break;
        records.push_back(std::move(*outcome));
        at += kHeadBytes + length + kTagBytes;
    }
    if (end)
        *end = at;
    return records;
}

Status syncFolderOf(const QString& path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fileError(QStringLiteral("The folder of"), path, errno);
    const int synced = ::fsync(fd);
    // Saved at once, because close may change errno.
    const int err = errno;
    ::close(fd);
    if (synced != 0)
        return fileError(QStringLiteral("The folder of"), path, err);
    return {};
}

} // namespace

Status writeDelivered(Db& db, const QString& address, const QString& fromName, const QDate& day)
{
    return db.exec(QStringLiteral("UPDATE EntryMaster SET status = 'SEND', client = ?, sdate = ? WHERE EmailID = ?"),
                   {fromName, day, address});
}

Status writeRefused(Db& db, const QString& address, const QDate& day)
{
    return db.exec(
        QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'F', status = 'SEND', sdate = ? WHERE EmailID = ?"),
        {day, address});
}

Status writeSetAside(Db& db, const QString& address, const QDate& day)
{
    return db.exec(
        QStringLiteral("UPDATE EntryMaster SET RemoveItem = 'Y', status = 'SEND', sdate = ? WHERE EmailID = ?"),
        {day, address});
}

Status takeInOutcomes(Db& db, const std::vector<LoggedOutcome>& outcomes)
{
    if (outcomes.empty())
        return {};
    Transaction tx(db);
    if (!tx.started())
        return tx.started();
    const Result<quint64> taken = takenInSeq(db);
    if (!taken)
        return taken.error();
    quint64 last = *taken;
    for (const LoggedOutcome& o : outcomes) {
        if (o.going || o.seq <= last)
            continue;
        const Status written =
            o.delivered ? writeDelivered(db, o.address, o.fromName, o.day) : writeRefused(db, o.address, o.day);
        if (!written)
            return written;
        if (o.log) {
            if (Status s = appendSendLog(db, *o.log); !s)
                return s;
        }
        last = o.seq;
    }
    if (last != *taken) {
        if (Status s = db.exec(QStringLiteral("UPDATE OutcomeLogState SET seq = ? WHERE id = 1"), {qint64(last)}); !s)
            return s;
    }
    return tx.commit();
}

// The sealer is built from key_, since the parameter has been moved from by then; this needs key_
// to be declared before sealer_ in the class.
OutcomeLog::OutcomeLog(QString path, QByteArray key, quint64 seq, qint64 end)
    : path_(std::move(path)), key_(std::move(key)), sealer_(std::make_unique<Sealer>(key_)), seq_(seq), end_(end)
{ }

OutcomeLog::~OutcomeLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString OutcomeLog::pathFor(const QString& databasePath)
{
    return databasePath + QStringLiteral(".outcomes");
}

Result<std::unique_ptr<OutcomeLog>> OutcomeLog::open(Db& db, const QString& databasePath)
{
    Result<QByteArray> key = logKey(db);
    if (!key)
        return key.error();
    const Result<quint64> taken = takenInSeq(db);
    if (!taken)
        return taken.error();
    const QString path = pathFor(databasePath);
    quint64 seq = *taken;
    // Records still in the file keep their numbers and their place: new ones
    // follow them, over the zeros or torn record past them.
    qint64 end = 0;
    Result<std::vector<LoggedOutcome>> held = readRecords(path, *key, &end);
    if (!held)
        return held.error();
    // After a clear only the database knows the last number, and before a take-in only the file
    // does, so the larger one counts. With 40 taken in, an empty file makes the next record 41; a
    // file ending at 42 makes it 43.
    if (!held->empty())
        seq = std::max(seq, held->back().seq);
    return std::unique_ptr<OutcomeLog>(new OutcomeLog(path, std::move(*key), seq, end));
}

Status OutcomeLog::openFile()
{
    if (fd_ >= 0)
        return {};
    const QByteArray name = QFile::encodeName(path_);
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return fileError(QStringLiteral("The outcome log"), path_, errno);
    struct stat st { };
    if (::fstat(fd_, &st) != 0)
        return fileError(QStringLiteral("The outcome log"), path_, errno);
    laidOut_ = st.st_size;
    // The file's name must survive a power cut as its records do.
    if (!dirSynced_) {
        if (Status s = syncFolderOf(path_); !s)
            return s;
        dirSynced_ = true;
    }
    return {};
}

// Extends the file from its present length in blocks of 262144 bytes, so it may go past `needed`:
// from 0, a need of 144 gives 262144. laidOut_ moves only after the sync, so after a failure the
// next call writes the same stretch again.
Status OutcomeLog::layOutAhead(qint64 needed)
{
    const QByteArray zeros(int(kAheadBytes), '\0');
    qint64 size = laidOut_;
    while (size < needed) {
        if (const int err = core::writeAll(fd_, zeros.constData(), zeros.size(), size); err != 0)
            return fileError(QStringLiteral("The outcome log"), path_, err);
        size += zeros.size();
    }
    if (::fdatasync(fd_) != 0)
        return fileError(QStringLiteral("The outcome log"), path_, errno);
    laidOut_ = size;
    return {};
}

Status OutcomeLog::writeRecords(std::initializer_list<std::pair<QByteArray, quint64>> records, const QString& address)
{
    if (Status s = openFile(); !s)
        return s;
    QByteArray bytes;
    for (const auto& [plain, seq] : records) {
        const std::optional<QByteArray> record = sealer_->seal(seq, plain);
        if (!record)
            return Error::program(QStringLiteral("The record of %1 could not be sealed.").arg(address));
        bytes += *record;
    }
    if (end_ + bytes.size() > laidOut_) {
        if (Status s = layOutAhead(end_ + bytes.size()); !s)
            return s;
    }
    // Over zeros already on the disk: a failed or torn write leaves no record,
    // and the next one is written in its place.
    int err = core::writeAll(fd_, bytes.constData(), bytes.size(), end_);
    if (err == 0 && ::fdatasync(fd_) != 0)
        err = errno;
    if (err != 0)
        return fileError(QStringLiteral("The record could not be written to"), path_, err);
    end_ += bytes.size();
    return {};
}

LoggedOutcome OutcomeLog::goingRecord(const QString& address, const QDate& day) const
{
    LoggedOutcome going;
    going.going = true;
    going.address = address;
    going.day = day;
    for (const QString& other : going_)
        if (other != address)
            going.alsoGoing << other;
    return going;
}

Status OutcomeLog::append(LoggedOutcome& outcome)
{
    return append(outcome, {}, {});
}

Status OutcomeLog::append(LoggedOutcome& outcome, const QString& goingAddress, const QDate& goingDay)
{
    const std::lock_guard lock(mutex_);
    const quint64 seq = seq_ + 1;
    outcome.going = false;
    // The outcome settles its address before the going record written with it names the others.
    const bool wasGoing = going_.removeAll(outcome.address) > 0;
    // Numbered as the outcome before it: a going record is no outcome the database takes in.
    const Status written =
        goingAddress.isEmpty()
            ? writeRecords({{plainOf(outcome), seq}}, outcome.address)
            : writeRecords({{plainOf(outcome), seq}, {plainOf(goingRecord(goingAddress, goingDay)), seq}},
                           outcome.address);
    if (!written) {
        if (wasGoing)
            going_ << outcome.address;
        return written;
    }
    seq_ = seq;
    outcome.seq = seq;
    if (!goingAddress.isEmpty() && !going_.contains(goingAddress))
        going_ << goingAddress;
    return {};
}

Status OutcomeLog::noteGoing(const QString& address, const QDate& day)
{
    const std::lock_guard lock(mutex_);
    if (Status s = writeRecords({{plainOf(goingRecord(address, day)), seq_}}, address); !s)
        return s;
    if (!going_.contains(address))
        going_ << address;
    return {};
}

void OutcomeLog::settleGoing(const QString& address)
{
    const std::lock_guard lock(mutex_);
    going_.removeAll(address);
}

Status OutcomeLog::clear()
{
    const std::lock_guard lock(mutex_);
    // The message going still needs its record.
    if (!going_.isEmpty())
        return {};
    if (fd_ < 0 && !QFileInfo::exists(path_))
        return {};
    if (Status s = openFile(); !s)
        return s;
    // Not flushed: records the database took in are skipped when read again.
    if (::ftruncate(fd_, 0) != 0)
        return fileError(QStringLiteral("The outcome log"), path_, errno);
    end_ = laidOut_ = 0;
    return {};
}

Result<std::vector<LoggedOutcome>> OutcomeLog::readAll() const
{
    return readRecords(path_, key_);
}

namespace {

// The messages going as the last going record was written (it names them
// all), unless an outcome of the address follows, may have reached the
// server: their addresses wait for the operator's word.
Status markGoingUncertain(Db& db, const std::vector<LoggedOutcome>& records)
{
    std::vector<std::pair<QString, QDate>> going;
    for (const LoggedOutcome& o : records) {
        if (o.going) {
            // Each keeps the day of its own record; the others' days are known from theirs.
            std::vector<std::pair<QString, QDate>> now{{o.address, o.day}};
            for (const QString& other : o.alsoGoing) {
                const auto before =
                    std::find_if(going.begin(), going.end(), [&](const auto& g) { return g.first == other; });
                now.emplace_back(other, before != going.end() ? before->second : o.day);
            }
            going = std::move(now);
        } else {
            going.erase(std::remove_if(going.begin(), going.end(), [&](const auto& g) { return g.first == o.address; }),
                        going.end());
        }
    }
    for (const auto& [address, day] : going) {
        if (Status s = writeUncertain(db, address, day,
                                      QStringLiteral("The program ended after the end of the message went to the "
                                                     "server, before its answer was kept."));
            !s)
            return s;
    }
    return {};
}

} // namespace

Result<QStringList> completeLoggedOutcomes(Db& db, const QString& databasePath)
{
    const QString path = OutcomeLog::pathFor(databasePath);
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return QStringList();
    Result<QString> key = db.getValue(QStringLiteral("SELECT key FROM OutcomeLogState WHERE id = 1"));
    if (!key)
        return key.error();
    if (key->isEmpty())
        return Error::program(
            QStringLiteral("The outcome log %1 does not belong to this database: it was left as it is.")
                .arg(QDir::toNativeSeparators(path)));
    Result<std::unique_ptr<OutcomeLog>> log = OutcomeLog::open(db, databasePath);
    if (!log)
        return log.error();
    Result<std::vector<LoggedOutcome>> records = (*log)->readAll();
    if (!records)
        return records.error();
    if (Status s = takeInOutcomes(db, *records); !s)
        return s.error();
    if (Status s = markGoingUncertain(db, *records); !s)
        return s.error();
    if (Status s = (*log)->clear(); !s)
        return s.error();
    QStringList addresses;
    for (const LoggedOutcome& o : *records)
        if (!addresses.contains(o.address))
            addresses << o.address;
    return addresses;
}

namespace {

// Bytes other than the zeros laid out ahead: some record was written there.
bool holdsRecords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(path);
    const QByteArray head = file.read(4);
    return head.size() == 4 && head != QByteArray(4, '\0');
}

} // namespace

Result<qint64> handOverLog(Db* current, Db& restored, const QString& databasePath)
{
    const QString path = OutcomeLog::pathFor(databasePath);
    std::vector<LoggedOutcome> records;
    QString key;
    quint64 seq = 0;
    bool read = false;
    const auto readWithKeyOf = [&databasePath](Db& db) -> Result<std::vector<LoggedOutcome>> {
        Result<std::unique_ptr<OutcomeLog>> log = OutcomeLog::open(db, databasePath);
        if (!log)
            return log.error();
        return (*log)->readAll();
    };
    // The database being replaced wrote the log: its key reads it.
    if (current) {
        Result<QString> hex = current->getValue(QStringLiteral("SELECT key FROM OutcomeLogState WHERE id = 1"));
        if (!hex)
            return hex.error();
        if (!hex->isEmpty()) {
            Result<std::vector<LoggedOutcome>> held = readWithKeyOf(*current);
            if (!held)
                return held.error();
            if (Status s = takeInOutcomes(*current, *held); !s)
                return s.error();
            if (Status s = markGoingUncertain(*current, *held); !s)
                return s.error();
            Result<quint64> taken = takenInSeq(*current);
            if (!taken)
                return taken.error();
            records = std::move(*held);
            key = *hex;
            seq = *taken;
            read = !records.empty() || !holdsRecords(path);
        }
    }
    // Else the copy's key, the same when the copy was made after the log's first record.
    if (!read) {
        Result<std::vector<LoggedOutcome>> held = readWithKeyOf(restored);
        if (!held)
            return held.error();
        if (held->empty() && holdsRecords(path))
            return Error::program(
                QStringLiteral("The outcome log %1 holds outcomes of messages that went out, and neither the "
                               "database nor the copy can read them: nothing was restored.")
                    .arg(QDir::toNativeSeparators(path)));
        records = std::move(*held);
    }
    // The copy is not in place yet: its writes need no common transaction.
    if (Status s = takeInOutcomes(restored, records); !s)
        return s.error();
    if (Status s = markGoingUncertain(restored, records); !s)
        return s.error();
    Result<quint64> own = takenInSeq(restored);
    if (!own)
        return own.error();
    seq = std::max(seq, *own);
    if (!records.empty())
        seq = std::max(seq, records.back().seq);
    if (key.isEmpty()) {
        Result<QByteArray> ownKey = logKey(restored);
        if (!ownKey)
            return ownKey.error();
        key = QString::fromLatin1(ownKey->toHex());
    }
    if (Status s =
            restored.exec(QStringLiteral("INSERT OR REPLACE INTO OutcomeLogState (id, seq, key) VALUES (1, ?, ?)"),
                          {qint64(seq), key});
        !s)
        return s.error();
    return qint64(std::count_if(records.begin(), records.end(), [](const LoggedOutcome& o) { return !o.going; }));
}

Status writeUncertain(Db& db, const QString& address, const QDate& day, const QString& reason)
{
    return db.exec(QStringLiteral("INSERT OR REPLACE INTO UncertainSend (EmailID, sdate, reason) VALUES (?, ?, ?)"),
                   {address, day, reason});
}

} // namespace sollerin::store
