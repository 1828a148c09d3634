#include "send/MergeFields.h"

#include <QFileInfo>

namespace sollerin::send {

namespace {

const QString kCustomPrefix = QStringLiteral("custom.");

QString braced(const QString& field)
{
    return QStringLiteral("{{") + field + QStringLiteral("}}");
}

} // namespace

QString contactField(const store::ContactValues& c, const QString& field)
{
    if (field.startsWith(kCustomPrefix)) {
        // A custom field's name is one whatever its letter case, as the list of names compares them.
        const QString name = field.mid(kCustomPrefix.size()).trimmed();
        if (const auto exact = c.custom.constFind(name); exact != c.custom.cend())
            return *exact;
        for (auto it = c.custom.cbegin(); it != c.custom.cend(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return *it;
        }
        return {};
    }
    const QString* const values[] = {&c.firstName, &c.lastName, &c.company,  &c.phone,
                                     &c.city,      &c.country,  &c.category, &c.email};
    const qsizetype at = rules::contactFieldNames().indexOf(field);
    return at < 0 ? QString() : *values[at];
}

const rules::MergeTemplate& MergeTexts::slot(rules::MergeTemplate& held, const QString& text,
                                             rules::MergeContext context)
{
    if (held.source() != text || held.context() != context)
        held = rules::MergeTemplate::read(text, context);
    return held;
}

const rules::MergeTemplate& MergeTexts::fileName(const QString& name)
{
    auto found = names_.find(name);
    if (found == names_.end())
        found = names_.insert(name, rules::MergeTemplate::read(name, rules::MergeContext::FileName));
    return *found;
}

namespace {

// Every text of the message that may hold fields, read as the message uses it.
std::vector<rules::MergeTemplate> templatesOf(const MessageInput& in)
{
    std::vector<rules::MergeTemplate> all;
    all.push_back(rules::MergeTemplate::read(in.subject, rules::MergeContext::Header));
    all.push_back(rules::MergeTemplate::read(in.bodyHtml, rules::MergeContext::Html));
    all.push_back(rules::MergeTemplate::read(in.bodyText, rules::MergeContext::Text));
    for (const QString& path : in.attachments)
        all.push_back(rules::MergeTemplate::read(QFileInfo(path).fileName(), rules::MergeContext::FileName));
    return all;
}

bool knownField(const QString& field, const QStringList& customNames)
{
    if (field.startsWith(kCustomPrefix))
        return customNames.contains(field.mid(kCustomPrefix.size()).trimmed(), Qt::CaseInsensitive);
    return rules::contactFieldNames().contains(field);
}

} // namespace

bool hasMergeFields(const MessageInput& in)
{
    const QString open = QStringLiteral("{{");
    if (in.subject.contains(open) || in.bodyHtml.contains(open) || in.bodyText.contains(open))
        return true;
    return std::any_of(in.attachments.begin(), in.attachments.end(),
                       [&open](const QString& path) { return QFileInfo(path).fileName().contains(open); });
}

QString mergeRefusal(const MessageInput& in, const QStringList& customNames)
{
    if (!hasMergeFields(in))
        return {};
    QStringList unknown, malformed;
    for (const rules::MergeTemplate& t : templatesOf(in)) {
        for (const QString& field : t.fields()) {
            if (!knownField(field, customNames) && !unknown.contains(braced(field)))
                unknown.append(braced(field));
        }
        for (const QString& piece : t.malformed()) {
            const QString quoted = QLatin1Char('"') + piece + QLatin1Char('"');
            if (!malformed.contains(quoted))
                malformed.append(quoted);
        }
    }
    QStringList parts;
    if (!unknown.isEmpty())
        parts << QStringLiteral("It names merge fields the contacts do not have: %1.")
                     .arg(unknown.join(QStringLiteral(", ")));
    if (!malformed.isEmpty())
        parts << QStringLiteral("These are not merge fields as written: %1 (a field is written {{name}} or "
                                "{{name|default}}).")
                     .arg(malformed.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return {};
    return QStringLiteral("Nothing was sent. ") + parts.join(QLatin1Char(' ')) + QStringLiteral("\nThe fields are: ") +
           (QStringList(rules::contactFieldNames()) << QStringLiteral("custom.NAME")).join(QStringLiteral(", ")) +
           QLatin1Char('.');
}

Result<QString> mergeRefusal(store::Db& db, const MessageInput& in)
{
    if (!hasMergeFields(in))
        return QString();
    const Result<QStringList> custom = store::customFieldNames(db);
    if (!custom)
        return custom.error();
    return mergeRefusal(in, *custom);
}

Result<store::ContactValues> contactOf(store::Db& db, const QString& address, const QString& user)
{
    Result<std::optional<store::ContactValues>> found = store::loadContactValues(db, address, user);
    if (!found)
        return found.error();
    if (*found)
        return std::move(**found);
    store::ContactValues alone;
    alone.email = address;
    return alone;
}

MessagePreview previewFor(const MessageInput& in, const store::ContactValues& contact, MergeTexts& texts)
{
    const auto value = [&contact](const QString& field) { return contactField(contact, field); };
    MessagePreview p;
    p.to = contact.email;
    p.subject = texts.subject(in.subject).fill(value, &p.leftEmpty);
    p.html = texts.html(in.bodyHtml).fill(value, &p.leftEmpty);
    p.text = texts.text(in.bodyText).fill(value, &p.leftEmpty);
    for (const QString& path : in.attachments)
        p.attachments << texts.fileName(QFileInfo(path).fileName()).fill(value, &p.leftEmpty);
    p.leftEmpty.removeDuplicates();
    return p;
}

QString leftEmptyText(const QStringList& fields)
{
    if (fields.isEmpty())
        return {};
    QStringList named;
    for (const QString& field : fields)
        named << braced(field);
    return QStringLiteral("Empty for this contact (no value, no default): ") + named.join(QStringLiteral(", "));
}

QString previewText(const MessagePreview& p, qsizetype textLimit)
{
    QString text = QStringLiteral("To: ") + p.to + QStringLiteral("\nSubject: ") + p.subject + QLatin1Char('\n');
    if (!p.attachments.isEmpty())
        text += QStringLiteral("Attachments: ") + p.attachments.join(QStringLiteral(", ")) + QLatin1Char('\n');
    if (!p.leftEmpty.isEmpty())
        text += leftEmptyText(p.leftEmpty) + QLatin1Char('\n');
    const bool cut = textLimit >= 0 && p.text.size() > textLimit;
    text += QLatin1Char('\n') + (cut ? p.text.left(textLimit) + QStringLiteral(" ...") : p.text);
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    if (textLimit < 0)
        text += QStringLiteral("\n--- HTML ---\n") + p.html + QLatin1Char('\n');
    return text;
}

} // namespace sollerin::send
