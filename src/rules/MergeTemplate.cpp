#include "rules/MergeTemplate.h"

#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>

namespace sollerin::rules {

namespace {

const QString kOpen = QStringLiteral("{{");
const QString kClose = QStringLiteral("}}");
const QString kCustom = QStringLiteral("custom.");
// How much of an unclosed "{{" a refusal quotes.
constexpr qsizetype kQuoted = 24;

bool isNameChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

bool isLineBreakOrControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Where a field stands in an HTML text: in a tag's attribute value that is a
// link (href or src), or anywhere else. It follows the text up to the field;
// the fields' own values never reach it.
class HtmlPlace {
public:
    void feed(QStringView text)
    {
        for (const QChar c : text)
            step(c);
    }
    bool inLink() const { return (inUnquoted() || state_ == State::Quoted) && linkAttribute_; }
    // In an attribute value without quotes (or where one starts): a space would end it.
    bool inUnquoted() const { return state_ == State::BeforeValue || state_ == State::Unquoted; }
    // A field stands here: right after "=" it starts a value without quotes.
    void skipField()
    {
        if (state_ == State::BeforeValue)
            state_ = State::Unquoted;
    }

private:
    enum class State {
        Text,
        Open,
        TagName,
        InTag,
        AttrName,
        AfterName,
        BeforeValue,
        Quoted,
        Unquoted,
        Comment
    };

    void startName(QChar c)
    {
        attr_ = QString(c.toLower());
        state_ = State::AttrName;
    }

    void step(QChar c)
    {
        const bool space = c.isSpace();
        switch (state_) {
        case State::Text:
            if (c == QLatin1Char('<'))
                state_ = State::Open;
            return;
        case State::Open:
            if (c == QLatin1Char('!')) {
                state_ = State::Comment;
            } else if (c.isLetter() || c == QLatin1Char('/')) {
                state_ = State::TagName;
            } else if (c != QLatin1Char('<')) {
                state_ = State::Text;
            }
            return;
        case State::Comment:
            // Ends at ">" (a "<!DOCTYPE ...>" as well as a "<!-- ... -->").
            if (c == QLatin1Char('>'))
                state_ = State::Text;
            return;
        case State::TagName:
            if (c == QLatin1Char('>'))
                state_ = State::Text;
            else if (space)
                state_ = State::InTag;
            return;
        case State::InTag:
            if (c == QLatin1Char('>'))
                state_ = State::Text;
            else if (!space && c != QLatin1Char('/'))
                startName(c);
            return;
        case State::AttrName:
            if (c == QLatin1Char('='))
                enterValue();
            else if (c == QLatin1Char('>'))
                state_ = State::Text;
            else if (space)
                state_ = State::AfterName;
            else
                attr_ += c.toLower();
            return;
        case State::AfterName:
            if (c == QLatin1Char('='))
                enterValue();
            else if (c == QLatin1Char('>'))
                state_ = State::Text;
            else if (!space)
                startName(c);
            return;
        case State::BeforeValue:
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote_ = c;
                state_ = State::Quoted;
            } else if (c == QLatin1Char('>')) {
                state_ = State::Text;
            } else if (!space) {
                state_ = State::Unquoted;
            }
            return;
        case State::Quoted:
            if (c == quote_)
                state_ = State::InTag;
            return;
        case State::Unquoted:
            if (c == QLatin1Char('>'))
                state_ = State::Text;
            else if (space)
                state_ = State::InTag;
            return;
        }
    }

    void enterValue()
    {
        linkAttribute_ = attr_ == QLatin1String("href") || attr_ == QLatin1String("src");
        state_ = State::BeforeValue;
    }

    State state_ = State::Text;
    QString attr_;
    QChar quote_;
    bool linkAttribute_ = false;
};

// In a plain text, a field inside a word that starts as a link does.
bool inPlainLink(const QString& source, qsizetype at)
{
    qsizetype start = at;
    while (start > 0) {
        const QChar c = source.at(start - 1);
        if (c.isSpace() || c == QLatin1Char('<') || c == QLatin1Char('(') || c == QLatin1Char('"'))
            break;
        --start;
    }
    const QStringView word = QStringView(source).mid(start, at - start);
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (word.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Safe in text and in attribute values in either quotes.
void appendHtmlEscaped(QString& out, const QString& value)
{
    out += value.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

// As in HTML, and nothing that ends or splits an attribute value without quotes.
void appendUnquotedEscaped(QString& out, const QString& value)
{
    QString escaped;
    appendHtmlEscaped(escaped, value);
    for (const QChar c : std::as_const(escaped)) {
        if (c.isSpace() || c == QLatin1Char('=') || c == QLatin1Char('`'))
            out += QStringLiteral("&#%1;").arg(c.unicode());
        else
            out += c;
    }
}

// Each run of line breaks and control characters becomes one space.
void appendOneLine(QString& out, const QString& value, bool fileName)
{
    bool inBreak = false;
    for (const QChar c : value) {
        if (isLineBreakOrControl(c)) {
            if (!inBreak)
                out += QLatin1Char(' ');
            inBreak = true;
            continue;
        }
        inBreak = false;
        out += fileName && (c == QLatin1Char('/') || c == QLatin1Char('\\')) ? QLatin1Char('_') : c;
    }
}

} // namespace

const QStringList& contactFieldNames()
{
    static const QStringList names{QStringLiteral("first_name"), QStringLiteral("last_name"), QStringLiteral("company"),
                                   QStringLiteral("phone"),      QStringLiteral("city"),      QStringLiteral("country"),
                                   QStringLiteral("category"),   QStringLiteral("email")};
    return names;
}

QString customFieldName(const QString& name)
{
    return kCustom + name;
}

bool isFieldName(const QString& name)
{
    if (name.startsWith(kCustom)) {
        const QStringView custom = QStringView(name).mid(kCustom.size());
        if (custom.trimmed().isEmpty())
            return false;
        for (const QChar c : custom) {
            if (c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char('|') || isLineBreakOrControl(c))
                return false;
        }
        return true;
    }
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isNameChar);
}

MergeTemplate MergeTemplate::read(const QString& source, MergeContext context)
{
    MergeTemplate t;
    t.source_ = source;
    t.context_ = context;
    HtmlPlace place;
    qsizetype from = 0; // the start of the text not yet in a piece
    qsizetype fed = 0; // the HTML read up to here
    qsizetype at = source.indexOf(kOpen);
    Piece piece;
    while (at >= 0) {
        const qsizetype close = source.indexOf(kClose, at + 2);
        const qsizetype reopened = source.indexOf(kOpen, at + 2);
        if (close < 0 || (reopened >= 0 && reopened < close)) {
            // Unclosed: quoted up to the line's end or the next "{{".
            qsizetype end = std::min(close < 0 ? source.size() : close, reopened < 0 ? source.size() : reopened);
            const qsizetype line = source.indexOf(QLatin1Char('\n'), at);
            if (line >= 0)
                end = std::min(end, line);
            t.malformed_.append(source.mid(at, std::min(end - at, kQuoted)).trimmed());
            if (reopened < 0)
                break;
            at = reopened;
            continue;
        }
        const QString inner = source.mid(at + 2, close - at - 2);
        const qsizetype bar = inner.indexOf(QLatin1Char('|'));
        const QString name = (bar < 0 ? inner : inner.left(bar)).trimmed();
        if (!isFieldName(name)) {
            t.malformed_.append(source.mid(at, close + 2 - at));
            at = source.indexOf(kOpen, close + 2);
            continue;
        }
        piece.text = source.mid(from, at - from);
        Escape escape = Escape::None;
        switch (context) {
        case MergeContext::Html:
            place.feed(QStringView(source).mid(fed, at - fed));
            fed = close + 2;
            escape = place.inLink() ? Escape::Url : place.inUnquoted() ? Escape::Unquoted : Escape::Html;
            place.skipField();
            break;
        case MergeContext::Text:
            escape = inPlainLink(source, at) ? Escape::Url : Escape::None;
            break;
        case MergeContext::Header:
            escape = Escape::Line;
            break;
        case MergeContext::FileName:
            escape = Escape::Name;
            break;
        }
        piece.escape = escape;
        qsizetype index = t.fields_.indexOf(name);
        if (index < 0) {
            index = t.fields_.size();
            t.fields_.append(name);
        }
        piece.field = int(index);
        piece.hasDefault = bar >= 0;
        piece.fallback = bar >= 0 ? inner.mid(bar + 1) : QString();
        t.pieces_.append(std::move(piece));
        piece = {};
        from = close + 2;
        at = source.indexOf(kOpen, from);
    }
    piece.text = source.mid(from);
    t.pieces_.append(std::move(piece));
    return t;
}

QString MergeTemplate::fill(const std::function<QString(const QString& field)>& value, QStringList* leftEmpty) const
{
    if (fields_.isEmpty())
        return source_;
    QVarLengthArray<QString, 8> values;
    qsizetype size = source_.size();
    for (const QString& field : fields_) {
        values.append(value(field));
        size += values.back().size();
    }
    QString out;
    out.reserve(size + size / 8);
    for (const Piece& p : pieces_) {
        out += p.text;
        if (p.field < 0)
            continue;
        const QString& v = values[p.field];
        if (v.isEmpty()) {
            if (p.hasDefault)
                out += p.fallback;
            else if (leftEmpty && !leftEmpty->contains(fields_[p.field]))
                leftEmpty->append(fields_[p.field]);
            continue;
        }
        switch (p.escape) {
        case Escape::None:
            out += v;
            break;
        case Escape::Html:
            appendHtmlEscaped(out, v);
            break;
        case Escape::Unquoted:
            appendUnquotedEscaped(out, v);
            break;
        case Escape::Url:
            out += QString::fromLatin1(QUrl::toPercentEncoding(v));
            break;
        case Escape::Line:
            appendOneLine(out, v, false);
            break;
        case Escape::Name:
            appendOneLine(out, v, true);
            break;
        }
    }
    return out;
}

} // namespace sollerin::rules
