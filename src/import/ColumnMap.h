#pragma once
// What each column of an address file with several holds: the address, a
// field of the person (first, last or full name, company, phone), the city,
// country or category of the row, a custom field named after its header, or
// nothing to keep. Guessed from the header row, named on the command line
// (--map 'E-mail=address,Vorname=first_name'), chosen in the import window
// and remembered there for the next file with the same headers.

#include "import/AddressColumns.h"
#include "store/ContactImport.h"

#include <QMap>

#include <optional>
#include <utility>
#include <vector>

namespace sollerin::import {

// Every role, in the order the import window offers them.
const std::vector<FieldRole>& allFieldRoles();
// The role's word on the command line and in the remembered maps ("first_name").
QString fieldRoleName(FieldRole role);
// The role's caption in the import window ("First name").
QString fieldRoleCaption(FieldRole role);
// The role a word names; "ignored" and "ignore" both name Ignored.
std::optional<FieldRole> fieldRoleFromName(const QString& name);

// The role a header suggests, in English, German, French, Spanish, Italian,
// Portuguese and Dutch ("Vorname", "Prénom", "Apellidos", "Cognome",
// "Telefone", "Woonplaats"). A header naming the address gives Address; one
// of none of the known names a custom field; an empty one Ignored.
FieldRole guessFieldRole(const QString& header);

// Parses a --map text: "Header=role,Header=role", in the order written. Fails, with `error` saying where, on an entry
// without "=" or header, an unknown role, a header named twice or two
// address columns.
bool parseFieldMap(const QString& text, std::vector<MapEntry>& entries, QString& error);

// The headers of a file as the remembered maps are found by: their keys
// (headerKey), in order.
QString headersKey(const QStringList& titles);

// Settles the role of every column of a laid-out file of several columns,
// each rule over the one before: the guesses from the header (none without
// one: only the address column is read), the map remembered for these
// headers, the roles given by index (the window's choice), the map by header
// (the command line). The address column is the one a role names, else the
// one layColumns found; a header that looks like an address beside it
// becomes a custom field. Fails, with `error` set, when a map names a header
// the file lacks or two columns are the address.
bool settleRoles(ColumnLayout& layout, const std::vector<FieldRole>& byIndex, const std::vector<MapEntry>& byHeader,
                 const QMap<QString, std::vector<FieldRole>>& remembered, QString& error);

// Whether the layout reads more of a record than the address.
bool readsMoreThanAddress(const ColumnLayout& layout);

// Splits a full name: "Dupont, Jean" and "Jean Dupont" both give first name
// "Jean" and last name "Dupont"; the last word with the particles before it
// ("van", "de", "von", ...) is the last name; one word is a first name.
std::pair<QString, QString> splitFullName(const QString& full);

// The contact row of a record read with `layout` (its cells, or none for a
// file whose other columns are not read), stamped with `stamp`: the user
// always, the city, country and category where the record leaves them empty.
store::ContactRow contactRowOf(const QString& address, const QStringList& record, const ColumnLayout& layout,
                               const store::ContactRow& stamp);

} // namespace sollerin::import
