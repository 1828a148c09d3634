/*
 * Turns the columns of an address file into the fields of contact rows. Headers are guessed into
 * roles by a word table, a command-line text is parsed into pairs of header and role, and
 * settleRoles() lays guesses, remembered maps and explicit choices over one another until at most
 * one column holds the address. Its result lands in the ColumnLayout, so settleRoles() has to run
 * before contactRowOf(), which walks a record by layout.roles. Nothing is kept between calls
 * except constant tables built on first use; remembered maps belong to the caller, who finds them
 * by headersKey().
 */
#include "import/ColumnMap.h"

#include <QHash>

#include <algorithm>
#include <ranges>
#include <tuple>

namespace sollerin::import {

namespace {

// The name is what fieldRoleFromName() parses, so changing one makes texts written with the old
// word unreadable. The caption is never parsed here.
struct RoleWords {
    FieldRole role;
    const char* name;
    const char* caption;
};

// The order of the rows is the order allFieldRoles() returns. A role without a row would be named
// "ignored" by fieldRoleName() and would lose its meaning once written out and read back.
const RoleWords kRoles[] = {
    {FieldRole::Address, "address", "Address"},
    {FieldRole::FirstName, "first_name", "First name"},
    {FieldRole::LastName, "last_name", "Last name"},
    {FieldRole::FullName, "full_name", "Full name (split)"},
    {FieldRole::Company, "company", "Company"},
    {FieldRole::Phone, "phone", "Phone"},
    {FieldRole::City, "city", "City"},
    {FieldRole::Country, "country", "Country"},
    {FieldRole::Category, "category", "Category"},
    {FieldRole::Custom, "custom", "Custom field"},
    {FieldRole::Ignored, "ignored", "Ignored"},
};

// Header keys (headerKey: case folded, accents and punctuation dropped) of
// the known columns, in English, German, French, Spanish, Italian,
// Portuguese and Dutch, as the exports of address books and mailing tools
// name them.
const QHash<QString, FieldRole>& knownHeaders()
{
    // The lambda runs once, on the first call; C++ guards the initialisation of a local static, so
    // threads may call this at the same time.
    static const QHash<QString, FieldRole> keys = [] {
        QHash<QString, FieldRole> map;
        // QHash::insert() replaces an earlier value, so a word listed under two roles would end up
        // with the role added last. New words must be written as headerKey() gives them, "Prénom"
        // as "prenom", or no header will ever match.
        const auto add = [&map](FieldRole role, std::initializer_list<const char*> words) {
            for (const char* word : words)
                map.insert(QString::fromLatin1(word), role);
        };
        add(FieldRole::FirstName,
            {"firstname", "first", "givenname", "forename", "fname", "vorname", "rufname", "prenom", "nombre",
             "nombres", "primernombre", "nome", "primeironome", "prenome", "voornaam", "roepnaam"});
        add(FieldRole::LastName, {"lastname", "last", "surname", "familyname", "lname", "nachname", "familienname",
                                  "zuname", "nom", "nomdefamille", "apellido", "apellidos", "primerapellido", "cognome",
                                  "sobrenome", "apelido", "ultimonome", "achternaam", "familienaam"});
        add(FieldRole::FullName,
            {"name", "fullname", "displayname", "contactname", "contact", "vollername", "vollstandigername",
             "nomcomplet", "nombrecompleto", "nomecompleto", "nominativo", "naam", "volledigenaam", "weergavenaam"});
        add(FieldRole::Company,
            {"company",           "companyname",   "organization",  "organisation", "organizationname",
             "employer",          "firma",         "firmenname",    "unternehmen",  "societe",
             "entreprise",        "organisme",     "raisonsociale", "empresa",      "compania",
             "nombredelaempresa", "azienda",       "societa",       "ditta",        "nomeazienda",
             "organizacao",       "nomedaempresa", "bedrijf",       "bedrijfsnaam", "organisatie"});
        add(FieldRole::Phone, {"phone",
                               "phonenumber",
                               "telephone",
                               "tel",
                               "telno",
                               "mobile",
                               "mobilephone",
                               "mobilenumber",
                               "cell",
                               "cellphone",
                               "primaryphone",
                               "businessphone",
                               "homephone",
                               "telefon",
                               "telefonnummer",
                               "handy",
                               "mobiltelefon",
                               "mobilnummer",
                               "portable",
                               "numerodetelephone",
                               "telephoneportable",
                               "telefono",
                               "movil",
                               "celular",
                               "telefonomovil",
                               "numerodetelefono",
                               "cellulare",
                               "numeroditelefono",
                               "telemovel",
                               "telefone",
                               "telefonecelular",
                               "telefoon",
                               "telefoonnummer",
                               "mobiel",
                               "mobielnummer",
                               "gsm"});
        add(FieldRole::City, {"city",     "town",       "statecity", "ort",       "stadt",      "wohnort",  "ville",
                              "localite", "ciudad",     "localidad", "poblacion", "citta",      "localita", "comune",
                              "cidade",   "localidade", "municipio", "plaats",    "woonplaats", "stad"});
        add(FieldRole::Country,
            {"country", "countryregion", "land", "staat", "pays", "pais", "paese", "nazione", "nacao", "landcode"});
        add(FieldRole::Category, {"category", "categories", "group", "groups", "tag", "tags", "list", "kategorie",
                                  "gruppe", "categorie", "groupe", "categoria", "grupo", "gruppo", "groep", "rubriek"});
        return map;
    }();
    return keys;
}

// Words before a last name that belong to it ("van Beethoven", "de la Cruz").
bool isNameParticle(const QString& word)
{
    // All in lower case and compared exactly, so the caller lowers the word first, as
    // splitFullName() does.
    static const QStringList particles = {
        QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("de"),    QStringLiteral("der"),
        QStringLiteral("den"), QStringLiteral("del"), QStringLiteral("della"), QStringLiteral("di"),
        QStringLiteral("da"),  QStringLiteral("do"),  QStringLiteral("dos"),   QStringLiteral("das"),
        QStringLiteral("du"),  QStringLiteral("la"),  QStringLiteral("le"),    QStringLiteral("ten"),
        QStringLiteral("ter"), QStringLiteral("te"),  QStringLiteral("zu"),    QStringLiteral("y")};
    return particles.contains(word);
}

} // namespace

const std::vector<FieldRole>& allFieldRoles()
{
    // Derived from kRoles, so a role added to that table shows up here without a second list to
    // keep in step.
    static const std::vector<FieldRole> roles = [] {
        std::vector<FieldRole> all;
        for (const RoleWords& r : kRoles)
            all.push_back(r.role);
        return all;
    }();
    return roles;
}

QString fieldRoleName(FieldRole role)
{
    for (const RoleWords& r : kRoles) {
        if (r.role == role)
            return QString::fromLatin1(r.name);
    }
    // Reached only for a role that has no row in kRoles; the answer is still a word that
    // fieldRoleFromName() accepts.
    return QStringLiteral("ignored");
}

QString fieldRoleCaption(FieldRole role)
{
    for (const RoleWords& r : kRoles) {
        if (r.role == role)
            return QString::fromLatin1(r.caption);
    }
    return QStringLiteral("Ignored");
}

std::optional<FieldRole> fieldRoleFromName(const QString& name)
{
    // Spaces around the word and its letter case do not count: " First_Name " is read as
    // first_name.
    const QString word = name.trimmed().toLower();
    if (word == QLatin1String("ignore"))
        return FieldRole::Ignored;
    for (const RoleWords& r : kRoles) {
        if (word == QLatin1String(r.name))
            return r.role;
    }
    return std::nullopt;
}

FieldRole guessFieldRole(const QString& header)
{
    // The order of the tests matters: a header without a key is dropped first, then the address
    // test goes ahead of the word table, so a header it claims never reaches the table. Whatever
    // the table does not know becomes a custom field, which keeps the column's data instead of
    // losing it.
    const QString key = headerKey(header);
    if (key.isEmpty())
        return FieldRole::Ignored;
    if (addressHeaderRank(header) > 0)
        return FieldRole::Address;
    return knownHeaders().value(key, FieldRole::Custom);
}

bool parseFieldMap(const QString& text, std::vector<MapEntry>& entries, QString& error)
{
    // Entries are appended as they are parsed, so after a failure the vector still holds those
    // before the faulty one; callers should use it only when true comes back.
    entries.clear();
    // Collected for the error message about an unknown role, so that it lists the words that would
    // have been accepted.
    QStringList names;
    for (const QString& roleName : allFieldRoles() | std::views::transform(fieldRoleName))
        names << roleName;
    bool address = false;
    // A comma ends an entry wherever it stands, so a header that contains one cannot be written in
    // this text.
    const QStringList parts = text.split(u',');
    for (const QString& part : parts) {
        // Empty pieces are passed over: a trailing comma does no harm, and an empty text succeeds
        // with no entries.
        if (part.trimmed().isEmpty())
            continue;
        // Splitting at the last equals sign lets a header contain one itself: "a=b=city" maps the
        // header "a=b" to city.
        const qsizetype equals = part.lastIndexOf(u'=');
        if (equals < 0) {
            error = QStringLiteral("\"%1\" maps no column: write Header=role.").arg(part.trimmed());
            return false;
        }
        const QString header = part.left(equals).trimmed();
        const QString roleName = part.mid(equals + 1).trimmed();
        // Tested on the key, not the text, because settleRoles() looks columns up by key and an
        // empty key would match any title that has none.
        if (headerKey(header).isEmpty()) {
            error = QStringLiteral("\"%1\" names no header.").arg(part.trimmed());
            return false;
        }
        const std::optional<FieldRole> role = fieldRoleFromName(roleName);
        if (!role) {
            error =
                QStringLiteral("\"%1\" is no field: use one of %2.").arg(roleName, names.join(QStringLiteral(", ")));
            return false;
        }
        // Compared by key as well, so two spellings of one header, such as "E-Mail" and "email",
        // count as the same column.
        for (const MapEntry& earlier : entries) {
            if (headerKey(earlier.header) == headerKey(header)) {
                error = QStringLiteral("The column \"%1\" is mapped twice.").arg(header);
                return false;
            }
        }
        if (*role == FieldRole::Address) {
            if (address) {
                error = QStringLiteral("Two columns are mapped to the address; one holds it.");
                return false;
            }
            // Remembered across entries, since a second address would leave settleRoles() to pick
            // one by the order of writing.
            address = true;
        }
        entries.push_back({header, *role});
    }
    return true;
}

QString headersKey(const QStringList& titles)
{
    // A title with an empty key still leaves its place between the bars, so the position of each
    // column is part of the result: the same titles in another order give another key and find
    // another map.
    QStringList keys;
    for (const QString& title : titles)
        keys << headerKey(title);
    return keys.join(u'|');
}

bool settleRoles(ColumnLayout& layout, const std::vector<FieldRole>& byIndex, const std::vector<MapEntry>& byHeader,
                 const QMap<QString, std::vector<FieldRole>>& remembered, QString& error)
{
    // Work goes on in a local copy and the layout is changed only after the last check, so a
    // failed call leaves it as it was. The titles are indexed without a check and must cover every
    // column when there is a header.
    const auto columns = std::size_t(layout.columns());
    std::vector<FieldRole> roles(columns, FieldRole::Ignored);
    bool named = false; // a memory or a choice names the address column
    if (layout.header) {
        for (std::size_t c = 0; c < columns; ++c)
            roles[c] = guessFieldRole(layout.titles[qsizetype(c)]);
        // A remembered map counts only if it has exactly one role for each column; one of another
        // length is skipped and the guesses stay.
        const auto kept = remembered.constFind(headersKey(layout.titles));
        if (kept != remembered.cend() && kept->size() == columns) {
            roles = *kept;
            named = true;
        }
    }
    // The choice by index replaces the whole list, never a part of it. A vector of another size,
    // such as an empty one when nothing was chosen, has no effect.
    if (byIndex.size() == columns) {
        roles = byIndex;
        named = true;
    }
    // The columns that lose the address become custom fields and not ignored ones, so their cells
    // are still kept under their headers.
    const auto keepOneAddress = [&roles](std::size_t address) {
        for (std::size_t c = 0; c < roles.size(); ++c) {
            if (c != address && roles[c] == FieldRole::Address)
                roles[c] = FieldRole::Custom;
        }
    };
    // Among guessed address columns, the one layColumns found is read.
    if (!named && std::size_t(layout.address) < columns) {
        // Done only while the roles are mere guesses; a remembered or chosen map may place the
        // address elsewhere. A negative layout.address turns into a huge unsigned number and fails
        // the range test, so it is never used as an index.
        keepOneAddress(std::size_t(layout.address));
        roles[std::size_t(layout.address)] = FieldRole::Address;
    }
    // Entries change single columns on top of whatever list stands by now, in the order they were
    // written.
    for (const MapEntry& entry : byHeader) {
        const QString wanted = headerKey(entry.header);
        qsizetype found = -1;
        // The first title with the wanted key wins when a file repeats a header. Without a header
        // row the loop does not run, found stays -1, and the error below tells the two cases
        // apart.
        for (qsizetype c = 0; layout.header && c < layout.titles.size() && found < 0; ++c) {
            if (headerKey(layout.titles[c]) == wanted)
                found = c;
        }
        if (found < 0) {
            error = layout.header ? QStringLiteral("The file has no column named \"%1\".").arg(entry.header)
                                  : QStringLiteral("The file has no header row naming its columns.");
            return false;
        }
        // Giving the address to this column takes it from any other, so a command-line entry can
        // move it without the clash reported below.
        roles[std::size_t(found)] = entry.role;
        if (entry.role == FieldRole::Address)
            keepOneAddress(std::size_t(found));
    }
    // Several can still be left when a remembered map or a choice by index names two and no entry
    // above settled it.
    const auto addresses = std::count(roles.begin(), roles.end(), FieldRole::Address);
    if (addresses > 1) {
        error = QStringLiteral("Two columns are mapped to the address; one holds it.");
        return false;
    }
    // With one address role the layout follows it: roles of {City, Address} set layout.address to
    // 1. With none, the column layout.address points to is given the role, over whatever it held
    // before.
    if (addresses == 1)
        layout.address = int(std::find(roles.begin(), roles.end(), FieldRole::Address) - roles.begin());
    else if (std::size_t(layout.address) < columns)
        roles[std::size_t(layout.address)] = FieldRole::Address;
    // Without headers nothing names a custom field.
    if (!layout.header) {
        for (FieldRole& role : roles) {
            if (role == FieldRole::Custom)
                role = FieldRole::Ignored;
        }
    }
    layout.roles = std::move(roles);
    return true;
}

bool readsMoreThanAddress(const ColumnLayout& layout)
{
    // Custom counts as more, too. FileImport keeps the answer and carries whole records along only
    // when it is true.
    return std::any_of(layout.roles.begin(), layout.roles.end(),
                       [](FieldRole role) { return role != FieldRole::Ignored && role != FieldRole::Address; });
}

std::pair<QString, QString> splitFullName(const QString& full)
{
    // Runs of white space shrink to single spaces, so the words can be joined again below without
    // gaps.
    const QString name = full.simplified();
    const qsizetype comma = name.indexOf(u',');
    // The part after the first comma is returned first because the pair is always first name, then
    // last name. "Dupont," therefore gives an empty first name.
    if (comma >= 0)
        return {name.mid(comma + 1).trimmed(), name.left(comma).trimmed()};
    QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    // This also covers an empty name, and guarantees the two words the index arithmetic below
    // relies on.
    if (words.size() < 2)
        return {name, {}};
    // The index of the first word of the last name moves left over particles. "Ludwig van
    // Beethoven" starts at 2, finds "van" at 1 and stops there. The limit of 1 always leaves a
    // word for the first name: "de la Cruz" gives "de" and "la Cruz".
    qsizetype last = words.size() - 1;
    while (last > 1 && isNameParticle(words[last - 1].toLower()))
        --last;
    return {words.mid(0, last).join(u' '), words.mid(last).join(u' ')};
}

store::ContactRow contactRowOf(const QString& address, const QStringList& record, const ColumnLayout& layout,
                               const store::ContactRow& stamp)
{
    store::ContactRow row;
    row.email = address;
    row.user = stamp.user;
    store::PersonFields& person = row.person;
    // The split is held back until all cells are read, so the result does not depend on whether
    // the full name stands before or after the columns for its parts.
    QString fullFirst;
    QString fullLast;
    // A short record simply has fewer cells to read, and cells beyond the last role are dropped.
    // An empty record gives the address and the stamp alone.
    const qsizetype cells = std::min<qsizetype>(record.size(), qsizetype(layout.roles.size()));
    for (qsizetype c = 0; c < cells; ++c) {
        const QString value = record[c].trimmed();
        // An empty cell never clears a field, so of two columns with the same role the last one
        // that is filled wins.
        if (value.isEmpty())
            continue;
        switch (layout.roles[std::size_t(c)]) {
        case FieldRole::Ignored:
        case FieldRole::Address:
            break;
        case FieldRole::FirstName:
            person.firstName = value;
            break;
        case FieldRole::LastName:
            person.lastName = value;
            break;
        case FieldRole::FullName:
            std::tie(fullFirst, fullLast) = splitFullName(value);
            break;
        case FieldRole::Company:
            person.company = value;
            break;
        case FieldRole::Phone:
            person.phone = value;
            break;
        case FieldRole::City:
            row.city = value;
            break;
        case FieldRole::Country:
            row.country = value;
            break;
        case FieldRole::Category:
            row.category = value;
            break;
        case FieldRole::Custom:
            // QStringList::value() gives an empty title where none exists for the column, where
            // indexing would run past the end.
            person.custom.insert(layout.titles.value(c).trimmed(), value);
            break;
        }
    }
    // Columns of their own for the names win over the split of a full one.
    if (person.firstName.isEmpty())
        person.firstName = fullFirst;
    // Each half falls back by itself: a first name column with "Jo" beside the full name "Jean
    // Dupont" gives "Jo" and "Dupont".
    if (person.lastName.isEmpty())
        person.lastName = fullLast;
    // The stamp comes last and fills gaps only, so a file with some empty city cells mixes its own
    // cities with the stamped one.
    if (row.city.isEmpty())
        row.city = stamp.city;
    if (row.country.isEmpty())
        row.country = stamp.country;
    if (row.category.isEmpty())
        row.category = stamp.category;
    return row;
}

} // namespace sollerin::import
