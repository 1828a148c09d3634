/*
 * Builds the surroundings tests run in: an encrypted database with its schema, an application
 * context on top of it, and small tmpfs disks that can be filled or made read-only. Most fixture
 * steps end the whole test binary when they fail, so that a broken setup does not pass for a
 * failed test. Lookups return a marker or zero instead, which then shows up in the test's
 * comparison.
 */
#include "support/TestEnv.h"

#include "db/BackupFolder.h"
#include "sheets/XlsxReader.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>

namespace sollerin::test {

void must(const Status& done)
{
    if (!done)
        qFatal("a fixture step failed: %s", qPrintable(done.error().message));
}

TestDb::TestDb()
{
    auto opened = db::SqlCipherDb::open(path(), key(), db::SqlCipherDb::OpenMode::CreateIfMissing);
    if (!opened)
        qFatal("cannot create test database: %s", qPrintable(opened.error().message));
    db_ = std::move(*opened);
    if (!store::initialiseNewDatabase(*db_, store::hashPassword(QStringLiteral("secret"))))
        qFatal("cannot initialise test database");
}

void TestDb::addUser(const QString& name, const QString& password, const QString& limit)
{
    must(db_->exec(QStringLiteral("INSERT INTO user (username, pw, mtxtsendlimit) VALUES (?, ?, ?)"),
                   {name, store::hashPassword(password), limit}));
}

void TestDb::addContact(const QString& email, const QString& user, const QString& category, const QString& status,
                        const QString& removeItem, const QDate& mdate, const QDate& sdate, const QString& country,
                        const QString& city)
{
    // An invalid date is stored as NULL. The return type is spelled out because the two branches
    // return different types.
    auto orNull = [](const QDate& d) -> store::SqlValue {
        if (d.isValid())
            return d;
        return std::monostate{};
    };
    must(db_->exec(QStringLiteral("INSERT INTO EntryMaster (EmailID, Category, User, mdate, country, city, status, "
                                  "sdate, RemoveItem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {email, category, user, orNull(mdate), country, city, status, orNull(sdate), removeItem}));
    // The row went in by plain SQL, so the totals are recounted to agree with it.
    must(store::recountTotals(*db_));
}

QString TestDb::value(const QString& sql, const store::Params& params)
{
    // The marker keeps a failed query from looking like an empty value.
    return db_->getValue(sql, params).valueOr(QStringLiteral("<error>"));
}

TestContext::TestContext()
{
    // The settings are filled before the context is built from them; both folders are the test
    // database's own.
    settings.databaseFolder = database.folder();
    settings.databasePassword = TestDb::key();
    settings.dataFolder = database.folder();
    ctx = std::make_unique<context::AppContext>(context::AppContext{database.db(), dialogs, clock, settings});
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2d, 0x2f, 0x33), base(0x1f, 0x21, 0x24), text(0xec, 0xec, 0xec);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa4, 0xa8));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3d, 0x42));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x55, 0x59, 0x5f));
    p.setColor(QPalette::Midlight, QColor(0x48, 0x4b, 0x51));
    p.setColor(QPalette::Mid, QColor(0x5c, 0x60, 0x66));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1b, 0x1e));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xe0));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x7a, 0xb4, 0xff));
    // Comes after the calls above, because setColor without a group sets the role for all groups
    // and would overwrite these disabled shades.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x84, 0x8a));
    return p;
}

void damageMiddle(const QString& path)
{
    QFile file(path);
    // Three blocks are the least that keeps the damage inside the file and off its first block: at
    // 12288 bytes the junk covers 6144 to 10239, and the size stays the same.
    if (!file.open(QIODevice::ReadWrite) || file.size() < 3 * 4096)
        qFatal("cannot damage %s", qPrintable(path));
    QByteArray junk(4096, '\0');
    // The same bytes on each run, beginning 7, 138, 13. As 131 is odd, all 256 values occur before
    // the pattern repeats.
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + 7) & 0xff);
    file.seek(file.size() / 2);
    file.write(junk);
}

QStringList workbookColumn(const QString& path)
{
    sheets::XlsxReader reader;
    if (!reader.open(path))
        return {QStringLiteral("<cannot open>")};
    QStringList cells;
    QString text;
    while (reader.next(text))
        cells << text;
    return cells;
}

unsigned modeOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission and special bits: 0100600 becomes 0600.
    return unsigned(st.st_mode) & 07777u;
}

QStringList backupsOf(const QString& databasePath)
{
    return db::BackupFolder(databasePath).copies();
}

void blockBackups(const QString& databasePath)
{
    // A plain file where the folder belongs keeps the folder from being made. Call this before the
    // first backup: if the folder exists, the open fails and ends the test binary.
    QFile block(db::BackupFolder(databasePath).path());
    if (!block.open(QIODevice::WriteOnly))
        qFatal("cannot block the backups folder");
}

SmallDisk::SmallDisk(const char* size) : dir_(std::make_unique<QTemporaryDir>()), folder_(dir_->path())
{
    mount(size);
}

SmallDisk::SmallDisk(const QString& folder, const char* size) : folder_(folder)
{
    // The mount needs an existing folder to go on.
    QDir().mkpath(folder_);
    mount(size);
}

void SmallDisk::mount(const char* size)
{
    const QByteArray options = QByteArray("size=") + size;
    // Mounting takes privileges a test run may lack, so a failure is only noted; tests ask
    // mounted() and skip. A size of "2m" gives the option "size=2m".
    mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) == 0;
}

// The unmount runs before the members are destroyed, so a temporary folder is no longer a mount
// point when it is removed.
SmallDisk::~SmallDisk()
{
    // Detached: a file a test left open does not keep the disk mounted.
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

QString SmallDisk::filePath(const QString& name) const
{
    return QDir(folder_).filePath(name);
}

QStringList SmallDisk::files() const
{
    return QDir(folder_).entryList(QDir::Files | QDir::Hidden);
}

void SmallDisk::fill()
{
    QFile f(filePath(QStringLiteral("filler")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    const QByteArray block(4096, 'x');
    // The flush matters: a buffered write can succeed on a full disk, and only the flush meets the
    // refusal. Single bytes then take what is too small for a block. Removing the filler gives the
    // room back.
    while (f.write(block) == block.size() && f.flush()) { }
    const QByteArray byte(1, 'x');
    while (f.write(byte) == 1 && f.flush()) { }
}

bool SmallDisk::makeReadOnly()
{
    // The remount keeps the files already there. It fails while a file on the disk is open for
    // writing, so close those first.
    return mounted_ &&
           ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::leaveFree(qint64 free)
{
    QFile filler(filePath(QStringLiteral("filler")));
    // Unbuffered, so that a write itself reports the full disk. Opening this way also empties an
    // earlier filler.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) { }
    filler.close();
    // Cut back from a whole number of pages: a filler of 2048000 bytes with 8192 to leave free
    // shrinks to 2039808, two pages less. If more is asked than the filler holds, it ends up
    // empty.
    ASSERT_TRUE(filler.resize(std::max<qint64>(0, (filler.size() / 4096) * 4096 - free)));
}

} // namespace sollerin::test
