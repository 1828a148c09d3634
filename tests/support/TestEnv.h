#pragma once
// Shared test fixtures: a fixed clock, a fresh encrypted database in a
// temporary folder, and a main window logged in as a given user.

#include "context/AppContext.h"
#include "db/SqlCipherDb.h"
#include "support/FakeDialogs.h"

#include <QPalette>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace sollerin::app {
class MainWindow;
}

namespace sollerin::test {

// A dark palette as a desktop's dark colour scheme sets it: light text on dark
// windows, fields and buttons.
QPalette darkPalette();

// Ends the test binary when a fixture step fails: every later check would be meaningless.
void must(const Status& done);

class FixedClock final : public core::Clock {
public:
    QDateTime current{QDate(2026, 12, 16), QTime(10, 30, 0)};
    QDateTime now() const override { return current; }
};

// A new database with the schema and an "Admin" account (password "secret").
class TestDb {
public:
    TestDb();
    db::SqlCipherDb& db() { return *db_; }
    QString path() const { return dir_.filePath(QStringLiteral("Brimtack.mdb")); }
    QString folder() const { return dir_.path(); }
    static QString key() { return QStringLiteral("test-key"); }

    // Adds a user account with a login password (hashed as the program stores it).
    void addUser(const QString& name, const QString& password, const QString& limit = {});
    // Adds a contact row; dates are given as QDate or left null.
    void addContact(const QString& email, const QString& user, const QString& category = QStringLiteral("General"),
                    const QString& status = {}, const QString& removeItem = QStringLiteral("N"),
                    const QDate& mdate = QDate(2026, 12, 16), const QDate& sdate = {},
                    const QString& country = QStringLiteral("India"), const QString& city = QStringLiteral("Pune"));
    QString value(const QString& sql, const store::Params& params = {});

private:
    QTemporaryDir dir_;
    std::unique_ptr<db::SqlCipherDb> db_;
};

// The pieces every window needs, over a TestDb.
struct TestContext {
    TestDb database;
    FakeDialogs dialogs;
    FixedClock clock;
    context::Settings settings;
    std::unique_ptr<context::AppContext> ctx;
    TestContext();
};

// A main window loaded as the given user (in sollerin_testwindow, which links the whole program).
std::unique_ptr<app::MainWindow> openMainWindow(TestContext& t, const QString& user);

// Overwrites 4 KiB in the middle of a closed database file with bytes that
// are no page of it, as a failing disk or a stray write would.
void damageMiddle(const QString& path);

// The access bits of a file or folder (0600, 0700, ...).
unsigned modeOf(const QString& path);

// The texts of column A of a workbook's first sheet, from A1 down; one
// text saying so when the file is no workbook.
QStringList workbookColumn(const QString& path);

// The copies in the backups folder beside a database, oldest first.
QStringList backupsOf(const QString& databasePath);

// Puts a plain file where the backups folder of a database goes: no copy can be made.
void blockBackups(const QString& databasePath);

// A disk of its own for a full-disk test: a tmpfs of `size` ("64k", "2m")
// mounted on a folder while the object lives. Mounting needs the right to
// mount; without it mounted() is false and the test skips:
//     if (!disk.mounted()) GTEST_SKIP() << SmallDisk::kNotPermitted;
class SmallDisk {
public:
    // On a temporary folder of its own.
    explicit SmallDisk(const char* size);
    // On `folder`, made when missing.
    SmallDisk(const QString& folder, const char* size);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    static constexpr const char* kNotPermitted = "mounting a tmpfs is not permitted here";

    bool mounted() const { return mounted_; }
    QString path() const { return folder_; }
    QString filePath(const QString& name) const;
    // The files on the disk, hidden ones too.
    QStringList files() const;
    // Fills the disk to its last byte with a file named "filler".
    void fill();
    // Fills the disk, then gives back whole pages until `free` bytes are left.
    void leaveFree(qint64 free);
    // Mounts the disk again read-only: nothing on it can be made or changed
    // any more, whoever asks (root included). False when not permitted.
    bool makeReadOnly();

private:
    void mount(const char* size);

    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;
    bool mounted_ = false;
};

} // namespace sollerin::test
