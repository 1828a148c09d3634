/*
 * Writes workbooks with writeTitledColumn() and reads them back through XlsxReader, so a test
 * passes only if both agree on the contents. The tests work in temporary folders of their own, and
 * two of them also list the folder to show that no extra file remains. Failures must come back as
 * a result with `ok` false, and a failed overwrite must leave the earlier workbook readable. The
 * last test changes a limit and a signal handler of the whole process and has to restore both
 * before it goes on.
 */
#include "sheets/XlsxReader.h"
#include "sheets/XlsxWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

using namespace sollerin::sheets;

namespace {

// The title comes back as the first row. next() also returns false on an error, so failed() is
// checked after the loop; otherwise a workbook that breaks off halfway would look merely short.
std::vector<QString> readBack(const QString& path)
{
    XlsxReader reader;
    EXPECT_TRUE(reader.open(path)) << reader.error().toStdString();
    std::vector<QString> rows;
    QString text;
    while (reader.next(text))
        rows.push_back(text);
    EXPECT_FALSE(reader.failed()) << reader.error().toStdString();
    return rows;
}

TEST(XlsxWriter, TitleAndListReadBackInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("inbox.xlsx"));
    // The lines cover trailing spaces, a non-ASCII letter, an empty line that must keep its row,
    // and markup. "&amp;" has to return as those five characters, not as "&".
    const QStringList lines = {
        QStringLiteral("a@x.com "),
        QStringLiteral(u"müller@beispiel.de "),
        QString(),
        QStringLiteral("<tag>&amp;\"quoted\" "),
        QString(3000, u'w'),
    };
    // The second write goes to the same path and must replace this workbook entirely: "old" is not
    // among the expected rows.
    const XlsxWriteResult first =
        writeTitledColumn(path, QStringLiteral("InBox  (Email Not Send) "), {QStringLiteral("old")});
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    const XlsxWriteResult r =
        writeTitledColumn(path, QStringLiteral("InBox  (Email Not Send) "), lines, QStringLiteral("Inbox"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());

    std::vector<QString> expected = {QStringLiteral("InBox  (Email Not Send) ")};
    expected.insert(expected.end(), lines.begin(), lines.end());
    EXPECT_EQ(readBack(path), expected);
    // Nothing is left beside the workbook.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("inbox.xlsx")});
}

TEST(XlsxWriter, EmptyListWritesOnlyTheTitle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.xlsx"));
    ASSERT_TRUE(writeTitledColumn(path, QStringLiteral("Title"), {}).ok);
    EXPECT_EQ(readBack(path), std::vector<QString>{QStringLiteral("Title")});
}

// A folder that cannot be written to. Root writes into folders without write
// permission, so root gets a folder of a read-only file system instead.
QString readOnlyFolder(const QTemporaryDir& dir)
{
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(folder);
    // The execute permission stays so that paths inside the folder can still be resolved; only
    // creating files is to fail.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    // Permission bits do not bind root, so only a real attempt to create a file shows whether the
    // folder is locked. A probe that succeeds is removed again.
    QFile probe(folder + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return folder;
    probe.remove();
    return QStringLiteral("/proc");
}

TEST(XlsxWriter, FailuresAreReportedAndLeaveNothingBehind)
{
    QTemporaryDir dir;
    const QString locked = readOnlyFolder(dir);
    const XlsxWriteResult ro =
        writeTitledColumn(locked + QStringLiteral("/out.xlsx"), QStringLiteral("T"), {QStringLiteral("a")});
    EXPECT_FALSE(ro.ok);
    EXPECT_FALSE(ro.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/out.xlsx")));

    const struct {
        const char* what;
        QString path;
        QString sheet;
    } bad[] = {
        {"missing folder", dir.filePath(QStringLiteral("no/such/folder/out.xlsx")), {}},
        {"a folder's name", dir.path(), {}},
        {"no name", QString(), {}},
        {"bad sheet name", dir.filePath(QStringLiteral("s.xlsx")), QStringLiteral("a[b]")},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        const XlsxWriteResult r = writeTitledColumn(b.path, QStringLiteral("T"), {QStringLiteral("a")}, b.sheet);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
    }
    // 40,000 characters exceed the 32,767 that a cell may hold; the text must be refused, not cut.
    EXPECT_FALSE(
        writeTitledColumn(dir.filePath(QStringLiteral("long.xlsx")), QStringLiteral("T"), {QString(40000, u'x')}).ok);
}

TEST(XlsxWriter, FullDiskIsAnErrorAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.xlsx"));
    ASSERT_TRUE(writeTitledColumn(path, QStringLiteral("Old"), {QStringLiteral("old@x.com")}).ok);

    QStringList many;
    // The numbers make every line different, so the packed workbook still grows well past the
    // limit set below.
    for (int i = 0; i < 50000; ++i)
        many.append(QStringLiteral("address%1@example.com").arg(i));

    // A file size limit makes every write past 16 KB fail as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write return an error instead, so this must come before the limit is lowered.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const XlsxWriteResult r = writeTitledColumn(path, QStringLiteral("New"), many);
    // Restored before the checks, because the limit applies to every file the process writes,
    // including a test report.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(readBack(path), (std::vector<QString>{QStringLiteral("Old"), QStringLiteral("old@x.com")}));
    // The partly written output must be gone too, leaving only the old workbook.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.xlsx")});
}

} // namespace
