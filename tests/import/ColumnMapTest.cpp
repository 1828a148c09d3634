// Columns of real-looking contact exports mapped to the fields of a contact:
// the guesses from headers in several languages, the --map text, full names
// split, and whole files in the encodings the reader takes, saved through
// the command line into a temporary database.
#include "import/ColumnMap.h"
#include "import/ImportCommand.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace sollerin;
using import::FieldRole;

namespace {

TEST(ColumnMap, HeadersOfSevenLanguagesAreGuessed)
{
    // Close words must land on different roles: "Nome" is a first name, "Nom de famille" a last
    // name, and "Nom complet" and the bare "Name" are full names. A title that matches no known
    // field becomes Custom, so its data is kept, while a blank title is Ignored.
    const std::pair<const char*, FieldRole> cases[] = {
        {"E-mail Address", FieldRole::Address},
        {"Courriel", FieldRole::Address},
        {"First Name", FieldRole::FirstName},
        {"Vorname", FieldRole::FirstName},
        {"Prénom", FieldRole::FirstName},
        {"Nombre", FieldRole::FirstName},
        {"Nome", FieldRole::FirstName},
        {"Voornaam", FieldRole::FirstName},
        {"Last Name", FieldRole::LastName},
        {"Nachname", FieldRole::LastName},
        {"Nom de famille", FieldRole::LastName},
        {"Apellidos", FieldRole::LastName},
        {"Cognome", FieldRole::LastName},
        {"Sobrenome", FieldRole::LastName},
        {"Achternaam", FieldRole::LastName},
        {"Name", FieldRole::FullName},
        {"Nom complet", FieldRole::FullName},
        {"Naam", FieldRole::FullName},
        {"Company", FieldRole::Company},
        {"Firma", FieldRole::Company},
        {"Société", FieldRole::Company},
        {"Empresa", FieldRole::Company},
        {"Azienda", FieldRole::Company},
        {"Bedrijf", FieldRole::Company},
        {"Mobile Phone", FieldRole::Phone},
        {"Telefon", FieldRole::Phone},
        {"Téléphone", FieldRole::Phone},
        {"Teléfono", FieldRole::Phone},
        {"Cellulare", FieldRole::Phone},
        {"Telefone", FieldRole::Phone},
        {"Telefoonnummer", FieldRole::Phone},
        {"City", FieldRole::City},
        {"Ort", FieldRole::City},
        {"Ville", FieldRole::City},
        {"Ciudad", FieldRole::City},
        {"Città", FieldRole::City},
        {"Cidade", FieldRole::City},
        {"Woonplaats", FieldRole::City},
        {"Country", FieldRole::Country},
        {"Land", FieldRole::Country},
        {"Pays", FieldRole::Country},
        {"País", FieldRole::Country},
        {"Paese", FieldRole::Country},
        {"Category", FieldRole::Category},
        {"Kategorie", FieldRole::Category},
        {"Groupe", FieldRole::Category},
        {"Customer No.", FieldRole::Custom},
        {"  ", FieldRole::Ignored},
    };
    // The headers are UTF-8 in this source, so they are converted with fromUtf8. Another
    // conversion would garble "Prénom" or "Città" and test the wrong text.
    for (const auto& [header, role] : cases)
        EXPECT_EQ(import::guessFieldRole(QString::fromUtf8(header)), role) << header;
}

TEST(ColumnMap, MapTextsAreReadOrRefusedSayingWhy)
{
    std::vector<import::MapEntry> entries;
    QString error;
    // Spaces around a header or a role are dropped, and the empty parts left by the closing commas
    // are skipped, so five parts give three entries.
    ASSERT_TRUE(
        import::parseFieldMap(QStringLiteral("E-mail=address, Vorname = first_name,Notes=ignore,,"), entries, error));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].header, QStringLiteral("Vorname"));
    EXPECT_EQ(entries[1].role, FieldRole::FirstName);
    EXPECT_EQ(entries[2].role, FieldRole::Ignored);
    // Each text breaks one rule, and the second string is a piece of the message it must give.
    // "vorname" after "Vorname" counts as the same header, so headers are compared without regard
    // to case. The last text is refused for a different reason: its headers differ, but both claim
    // the address.
    const std::pair<const char*, const char*> refused[] = {
        {"E-mail", "maps no column"},
        {"=address", "names no header"},
        {"E-mail=adress", "\"adress\" is no field"},
        {"Vorname=first_name,vorname=last_name", "mapped twice"},
        {"Mail=address,E-mail=address", "Two columns"},
    };
    for (const auto& [text, says] : refused) {
        // Cleared each round so that a message left by the previous text cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(import::parseFieldMap(QString::fromLatin1(text), entries, error)) << text;
        EXPECT_TRUE(error.contains(QString::fromLatin1(says))) << text << ": " << error.toStdString();
    }
}

TEST(ColumnMap, FullNamesAreSplitIntoFirstAndLast)
{
    // A comma means that the last name comes first. Without one, the last word is the last name,
    // together with the particles before it: "Juan de la Cruz" gives "Juan" and "de la Cruz". A
    // single word is a first name with an empty last name, and the double space in "Mary Ann
    // Smith" must not end up in either part.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Jean Dupont", "Jean", "Dupont"},         {"Dupont, Jean", "Jean", "Dupont"},
        {"Mary Ann  Smith", "Mary Ann", "Smith"},  {"Ludwig van Beethoven", "Ludwig", "van Beethoven"},
        {"Juan de la Cruz", "Juan", "de la Cruz"}, {"Cher", "Cher", ""},
    };
    for (const auto& [full, first, last] : cases) {
        const auto [f, l] = import::splitFullName(QString::fromUtf8(full));
        EXPECT_EQ(f, QString::fromUtf8(first)) << full;
        EXPECT_EQ(l, QString::fromUtf8(last)) << full;
    }
}

TEST(ColumnMap, ChosenRolesWinOverMemoriesOverGuesses)
{
    import::ColumnLayout layout;
    layout.header = true;
    layout.titles = {QStringLiteral("Name"), QStringLiteral("Mail"), QStringLiteral("Work e-mail"),
                     QStringLiteral("Notes")};
    // The address column is already set before the roles are settled. That is why "Mail" wins here
    // over "Work e-mail", which also looks like an address.
    layout.address = 1;
    QString error;
    ASSERT_TRUE(import::settleRoles(layout, {}, {}, {}, error));
    // The other address-like column is kept as a custom field.
    EXPECT_EQ(layout.roles,
              (std::vector{FieldRole::FullName, FieldRole::Address, FieldRole::Custom, FieldRole::Custom}));
    // Remembered roles are found by a key made from the titles and hold one role for each column,
    // in column order. They must match the four titles above.
    const QMap<QString, std::vector<FieldRole>> remembered{
        {import::headersKey(layout.titles),
         {FieldRole::Ignored, FieldRole::Ignored, FieldRole::Address, FieldRole::Custom}}};
    ASSERT_TRUE(import::settleRoles(layout, {}, {}, remembered, error));
    // The remembered roles move the address from column 1 to column 2, so settleRoles updates
    // layout.address along with the roles. Code that uses the address column has to read it after
    // this call.
    EXPECT_EQ(layout.address, 2);
    // A role given by header name beats the remembered Ignored for the same column, and "NAME"
    // finds the title "Name" in spite of its case.
    ASSERT_TRUE(import::settleRoles(layout, {}, {{QStringLiteral("NAME"), FieldRole::Company}}, remembered, error));
    EXPECT_EQ(layout.roles[0], FieldRole::Company);
    EXPECT_FALSE(import::settleRoles(layout, {}, {{QStringLiteral("Phone"), FieldRole::Phone}}, {}, error));
    EXPECT_EQ(error, QStringLiteral("The file has no column named \"Phone\"."));
    // Here the roles are given by position, one for each column. Two address columns are refused
    // in this form too, as they are in the map text.
    EXPECT_FALSE(import::settleRoles(
        layout, {FieldRole::Address, FieldRole::Address, FieldRole::Ignored, FieldRole::Ignored}, {}, {}, error));
}

struct Export {
    const char* what;
    QByteArray bytes;
    // When empty, the roles come from the headers alone.
    const char* map; // --map, or empty
    // Stored for the first row: first|last|company|phone|city|country|category|custom
    const char* first;
};

QByteArray utf16WithMark(const QString& text)
{
    // The byte-order mark has to be asked for, as the encoder does not write one by default. It is
    // what marks the file as UTF-16 for the reader.
    QStringEncoder encode(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encode(text);
}

QByteArray windows1252(const QString& text)
{
    // Windows-1252 is not among QStringConverter's own encodings, so it is asked for by name and
    // depends on the Qt build offering it. Latin-1 would not do in general: the two differ from
    // 0x80 to 0x9F, where the euro sign lies.
    QStringEncoder encode("windows-1252");
    return encode(text);
}

class Exports : public ::testing::TestWithParam<Export> { };

// Runs once for each Export listed below, with a fresh database and folder every time, so the row
// counts and the first and last rows belong to that export alone.
TEST_P(Exports, EveryMappedFieldIsStoredWithTheStampFillingOnlyTheEmpty)
{
    const Export& c = GetParam();
    test::TestDb database;
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("contacts.csv"));
    {
        // The inner block closes the file, and so flushes it, before the import opens the same
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
    }
    import::ImportOptions options{
        path, QStringLiteral("ravi"), QStringLiteral("Retail"), QStringLiteral("India"), QStringLiteral("Pune"),
        {},   QDate(2026, 12, 16)};
    // The stamp set above is Retail, India and Pune. It may fill a field only where the row has no
    // value: the French row keeps its own city, Lyon, but takes India and Retail, as the file has
    // no such columns.
    options.map = QString::fromUtf8(c.map);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    ASSERT_EQ(import::runImportCommand(database.db(), options, outStream, errStream), import::kImportDone)
        << err.toStdString();
    EXPECT_EQ(database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster")), QStringLiteral("2"));
    // In SQL, joining NULL to a text gives NULL, so the columns that may be unset go through
    // COALESCE. City, country and category do not, because the options always fill them here; a
    // NULL in one of them would lose the whole string and fail the comparison. Ordering by rowid
    // picks the row saved first.
    const QString stored = database.value(
        QStringLiteral("SELECT COALESCE(firstname, '') || '|' || COALESCE(lastname, '') || '|' ||"
                       " COALESCE(company, '') || '|' || COALESCE(mobileno, '') || '|' || city || '|' || country"
                       " || '|' || Category || '|' || COALESCE(customfields, '') FROM EntryMaster ORDER BY rowid"
                       " LIMIT 1"));
    EXPECT_EQ(stored, QString::fromUtf8(c.first)) << out.toStdString();
    // The second row leaves city, country and category empty: the options fill them.
    EXPECT_EQ(database.value(QStringLiteral("SELECT city || '|' || country || '|' || Category FROM EntryMaster"
                                            " ORDER BY rowid DESC LIMIT 1")),
              QStringLiteral("Pune|India|Retail"));
}

std::string exportName(const ::testing::TestParamInfo<Export>& info)
{
    // Matched to the exports by position, so both lists must keep the same order and length: a new
    // export needs its name at the same place. GoogleTest allows only letters, digits and
    // underscores in these names and wants each to be unique, so the descriptive texts cannot
    // serve.
    static const char* const names[] = {"EnglishUtf8Bom", "GermanUtf16", "FrenchWindows1252", "MixedLanguages",
                                        "ExplicitMap"};
    return names[info.index];
}

// The first four exports leave the roles to the headers, and the last gives a map. Quotes keep the
// comma inside "Acme, Inc." from splitting the field. "Customer No." matches no field, so its
// value is stored under its title as JSON, while "Notes=ignore" drops the "VIP" and leaves the
// custom part empty. The German row brings its own group, "Kunden", which must not be replaced by
// Retail. Each file ends with a nearly empty second row, for the check of the filled fields.
INSTANTIATE_TEST_SUITE_P(
    Import, Exports,
    ::testing::Values(
        Export{"an English address book in UTF-8 with a byte-order mark",
               "\xEF\xBB\xBF"
               "First Name,Last Name,Company,E-mail Address,Mobile Phone,City,Country,Customer No.\r\n"
               "Zoë,O'Brien,\"Acme, Inc.\",zoe@acme.example,+1 555 0100,Boston,USA,C-17\r\n"
               "Bob,Stone,,bob@stone.example,,,,\r\n",
               "", "Zoë|O'Brien|Acme, Inc.|+1 555 0100|Boston|USA|Retail|{\"Customer No.\":\"C-17\"}"},
        Export{"a German export in UTF-16 with semicolons",
               utf16WithMark(QStringLiteral("Vorname;Nachname;Firma;E-Mail-Adresse;Telefon;Ort;Land;Gruppe\r\n"
                                            "Jürgen;Groß;Müller & Söhne GmbH;j.gross@mueller.example;030 1234;"
                                            "München;Deutschland;Kunden\r\n"
                                            "Eva;Roth;;eva@roth.example;;;;\r\n")),
               "", "Jürgen|Groß|Müller & Söhne GmbH|030 1234|München|Deutschland|Kunden|"},
        Export{"a French export in Windows-1252 with a full name",
               windows1252(QStringLiteral("Nom complet;Courriel;Société;Téléphone;Ville\r\n"
                                          "Hélène de la Tour;helene@tour.example;Crème SARL;01 23 45;Lyon\r\n"
                                          "Luc;luc@x.example;;;\r\n")),
               "", "Hélène|de la Tour|Crème SARL|01 23 45|Lyon|India|Retail|"},
        Export{"a Spanish, an Italian, a Portuguese and a Dutch header in one file",
               "Nombre,Cognome,Empresa,Correo electr\xC3\xB3nico,Telefone,Woonplaats\r\n"
               "Ana,Rossi,Vinhos Lda,ana@vinhos.example,+351 21,Utrecht\r\n"
               "Rui,Costa,,rui@x.example,,\r\n",
               "", "Ana|Rossi|Vinhos Lda|+351 21|Utrecht|India|Retail|"},
        Export{"a map naming what the headers do not tell",
               "Mail,Given,Family,Org,Tel,Notes\r\n"
               "kim@org.example,Kim,Lee,Org Ltd,123,VIP\r\n"
               "ray@x.example,Ray,,,,\r\n",
               "Mail=address,Given=first_name,Family=last_name,Org=company,Tel=phone,Notes=ignore",
               "Kim|Lee|Org Ltd|123|Pune|India|Retail|"}),
    exportName);

TEST(ColumnMapCommand, AMapThatCannotBeReadOrNamesAMissingHeaderSavesNothing)
{
    test::TestDb database;
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("c.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("E-mail,Name\r\na@x.example,Ann Lee\r\n");
    }
    // The two maps fail at different stages. "adress" is no field, which the map text alone shows,
    // so the options are refused. "Phone=phone" is well formed and proves wrong only against the
    // titles in the file, so it counts as a failed read.
    const std::pair<const char*, int> cases[] = {
        {"E-mail=adress", import::kImportBadOptions},
        {"Phone=phone", import::kImportReadFailed},
    };
    // Both rounds use the same database, so the count of 0 after the second also shows that
    // neither of them saved a row.
    for (const auto& [map, code] : cases) {
        import::ImportOptions options{path, QStringLiteral("ravi"), {}, QStringLiteral("India")};
        options.map = QString::fromLatin1(map);
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        EXPECT_EQ(import::runImportCommand(database.db(), options, outStream, errStream), code) << map;
        EXPECT_FALSE(err.isEmpty()) << map;
        EXPECT_EQ(database.value(QStringLiteral("SELECT COUNT(*) FROM EntryMaster")), QStringLiteral("0"));
    }
}

} // namespace
