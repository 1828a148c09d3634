#pragma once
// Which column of a file with several holds the address: the separator of a
// delimited text file, quoted fields (RFC 4180: a field starting with a quote
// may hold separators, doubled quotes and line breaks), the header row and the
// address column, found from the first records of the file or named by the
// operator.

#include <QChar>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace sollerin::import {

// What a column of the file holds (ColumnMap.h).
enum class FieldRole {
    Ignored,
    Address,
    FirstName,
    LastName,
    FullName, // split into first and last name
    Company,
    Phone,
    City,
    Country,
    Category,
    Custom, // a field named after the column's header
};

// A column named by its header and what it holds.
struct MapEntry {
    QString header;
    FieldRole role = FieldRole::Ignored;
};

// The column the operator asked for: a 0-based index, or a header text
// (matched as header names are: letter case, accents and punctuation aside).
// Neither given: the column is found.
struct ColumnRequest {
    int index = -1;
    QString name;
    // What the columns hold (ColumnMap.h: settleRoles), over the guesses
    // from the headers: by index (the import window's choice), by header
    // (the command line's --map), or as last chosen for the same headers
    // (by headersKey).
    std::vector<FieldRole> roles;
    std::vector<MapEntry> map;
    QMap<QString, std::vector<FieldRole>> remembered;

    bool given() const { return index >= 0 || !name.isEmpty(); }

    // "3" is the third column, anything else a header text.
    static ColumnRequest parse(const QString& text);
};

struct ColumnLayout {
    QChar separator; // of a text file; null when each line is one field
    bool header = false; // the first record names the columns: it is no address
    int address = 0; // 0-based column read as the address
    QStringList titles; // per column: its header, else its value in the first record
    std::vector<FieldRole> roles; // per column of a file of several; empty: the address alone is read

    int columns() const { return int(titles.size()); }
};

// Splits text lines into records of one separator. A record whose quoted
// field runs over the line end takes the next lines in, joined with "\n",
// up to kMaxLines lines; then the record ends as it stands.
class CsvRecords {
public:
    static constexpr int kMaxLines = 100;

    explicit CsvRecords(QChar separator) : separator_(separator) { }

    // Takes the next line. True when a record is complete: its fields are in `fields`.
    bool add(const QString& line, QStringList& fields);
    // True, with the fields of the record begun, when a quoted field is still open.
    bool finish(QStringList& fields);

private:
    // Splits `text`; false when it ends inside a quoted field.
    bool split(const QString& text, QStringList& fields) const;

    QChar separator_;
    QString pending_;
    int pendingLines_ = 0;
};

// The separator most of the sample lines split by (',', ';', tab or '|',
// counting quoted fields), or a null QChar when the lines are not split alike
// into two or more fields. Among separators that split as many lines alike,
// the one whose cells pass as addresses (`passes`) most often wins, then the
// one giving more fields.
QChar guessSeparator(const QStringList& lines, const std::function<bool(const QString&)>& passes = {});

// Normalised header text: case folded, accents and everything but letters and
// digits dropped ("E-Mail-Adresse" -> "emailadresse").
QString headerKey(const QString& title);

// Whether a header names the address column: 2 for a known name of it
// ("E-mail Address", "Courriel", "Correo electrónico", ...), 1 for a header
// that mentions e-mail ("Primary Email"), 0 for any other.
int addressHeaderRank(const QString& title);

// Lays out the first records of a file with more than one column. `passes`
// answers whether a cell's text passes the address rule. The first record is
// a header when none of its cells passes while a later one does, or when one
// of its cells names the address column. The address column is the one asked
// for, else the best-named header, else the column whose cells pass most
// often (the leftmost on a tie). Fails, with `error` set, only for a
// requested column that is not there.
bool layColumns(const std::vector<QStringList>& sample, const ColumnRequest& request,
                const std::function<bool(const QString&)>& passes, ColumnLayout& layout, QString& error);

} // namespace sollerin::import
