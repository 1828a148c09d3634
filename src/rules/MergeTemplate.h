#pragma once
// Merge fields: a text that names fields of a contact as {{name}}, or
// {{name|default}} for the text that stands where the value is empty, read
// once and then filled for each recipient. A value is written as its place
// needs it (escaped in HTML, percent-encoded inside a link, on one line in a
// header) and is never read for fields again: filling is a single pass over
// the pieces the text was read into.
//
// The syntax is this small on purpose (no sections, loops or partials, no
// escaping switched off by a triple brace), so it is read here in one short
// pass rather than by a template library whose larger language the editor's
// HTML would have to be guarded against.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace sollerin::rules {

// Where a text goes, which says how its values are written.
enum class MergeContext {
    Text, // a plain text part: as they are, percent-encoded inside a link
    Html, // an HTML body: escaped, percent-encoded inside href and src values
    Header, // a header field: line breaks and other control characters become spaces
    FileName, // an attachment's name: as in a header, and no folder separators
};

class MergeTemplate {
public:
    MergeTemplate() = default;
    static MergeTemplate read(const QString& source, MergeContext context);

    const QString& source() const { return source_; }
    MergeContext context() const { return context_; }
    // The text names at least one field (or holds a malformed one).
    bool hasFields() const { return !fields_.isEmpty() || !malformed_.isEmpty(); }
    // The fields named, each once, in the order of their first use.
    const QStringList& fields() const { return fields_; }
    // What stands where a field should and is none: an unclosed "{{", an
    // empty or misspelled name, as written.
    const QStringList& malformed() const { return malformed_; }

    // The text with each field's value; `value` is asked once per field of
    // fields(). The names of fields left empty (empty value, no default) are
    // added to `leftEmpty` when given, each once.
    QString fill(const std::function<QString(const QString& field)>& value, QStringList* leftEmpty = nullptr) const;

private:
    enum class Escape : quint8 {
        None,
        Html,
        Unquoted, // HTML, in an attribute value without quotes
        Url,
        Line,
        Name
    };
    struct Piece {
        QString text; // the text before the field, or after the last one
        int field = -1; // index in fields_, or none
        Escape escape = Escape::None;
        bool hasDefault = false;
        QString fallback;
    };

    QString source_;
    MergeContext context_ = MergeContext::Text;
    QList<Piece> pieces_;
    QStringList fields_;
    QStringList malformed_;
};

// The fields every contact has, as a message names them ("custom." and a
// name names one of the custom fields).
const QStringList& contactFieldNames();
// How a message names the custom field `name`: "custom." and the name.
QString customFieldName(const QString& name);

// A field's name as it is written: letters, digits and "_", or "custom." and
// the name of a custom field (anything but braces and "|").
bool isFieldName(const QString& name);

} // namespace sollerin::rules
