/*
 * Checks that a template with {{field}} or {{field|default}} marks is read once and then filled
 * with a contact's values, each written as its surroundings require. MergeTemplate::read gets the
 * source and a context, and the resulting object reports its fields and malformed marks before
 * fill asks a callback for the values. The fill table pairs a source with the exact output and the
 * names left empty, while the malformed table checks only what read reports. A fixed contact,
 * whose values are awkward on purpose, feeds the fill cases through lookup.
 */
#include <gtest/gtest.h>

#include "rules/MergeTemplate.h"

#include <QHash>

// Placed in Qt's namespace so that GoogleTest's lookup by argument type finds it and prints a
// QString as readable text when a comparison fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace sollerin;
using rules::MergeContext;
using rules::MergeTemplate;

namespace {

// One contact's values; names not here read as empty.
const QHash<QString, QString>& contact()
{
    // Built on the first call and kept for the whole run, which makes returning a reference sound.
    // The values carry quotes, markup, a line break, slashes and even a field mark, so that a
    // missing escape shows up in the output.
    static const QHash<QString, QString> values{
        {QStringLiteral("first_name"), QStringLiteral("Zoë")},
        {QStringLiteral("last_name"), QStringLiteral("O'Brien & <Sons>")},
        {QStringLiteral("company"), QStringLiteral("<script>alert(\"x\")</script>")},
        {QStringLiteral("city"), QStringLiteral("{{first_name}}")},
        {QStringLiteral("country"), QStringLiteral("Line one\r\nBcc: evil@example.com")},
        {QStringLiteral("email"), QStringLiteral("zoe+news@example.com")},
        {QStringLiteral("custom.Member ID"), QStringLiteral("A/7 \\ 9")},
        {QStringLiteral("category"), QString()},
    };
    return values;
}

// QHash::value gives a null QString for a missing key, so "phone", which is not in the table,
// behaves like "category", which is there without a value.
QString lookup(const QString& field)
{
    return contact().value(field);
}

struct FillCase {
    // Becomes part of the test's name, so it must be unique in its table and use only ASCII
    // letters, digits and underscores.
    const char* name;
    MergeContext context;
    const char* source;
    const char* expected;
    // Names whose value was empty and that had no default, each once and in order of first use. An
    // empty default, as in {{category|}}, still counts as a default and keeps the name out.
    const char* leftEmpty; // comma-separated
};

class MergeFill : public ::testing::TestWithParam<FillCase> { };

TEST_P(MergeFill, WritesEachValueAsItsPlaceNeeds)
{
    const FillCase& c = GetParam();
    const MergeTemplate t = MergeTemplate::read(QString::fromUtf8(c.source), c.context);
    EXPECT_TRUE(t.malformed().isEmpty()) << t.malformed().join(QLatin1Char(' ')).toStdString();
    QStringList empty;
    // fill adds the names to the list as it runs, so the list can be compared only after this
    // line.
    EXPECT_EQ(t.fill(lookup, &empty), QString::fromUtf8(c.expected));
    EXPECT_EQ(empty.join(QLatin1Char(',')), QString::fromUtf8(c.leftEmpty));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeFill,
    ::testing::Values(
        FillCase{"NoFields", MergeContext::Html, "<p>Hello</p>", "<p>Hello</p>", ""},
        FillCase{"PlainValue", MergeContext::Text, "Dear {{first_name}},", "Dear Zoë,", ""},
        FillCase{"SpacesInBraces", MergeContext::Text, "Dear {{ first_name }},", "Dear Zoë,", ""},
        FillCase{"TextKeepsMarkup", MergeContext::Text, "{{company}}", "<script>alert(\"x\")</script>", ""},
        FillCase{"HtmlEscaped", MergeContext::Html, "<p>{{last_name}} / {{company}}</p>",
                 "<p>O&#39;Brien &amp; &lt;Sons&gt; / &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;</p>", ""},
        FillCase{"HtmlAttributeNotLink", MergeContext::Html, "<img alt=\"{{last_name}}\">",
                 "<img alt=\"O&#39;Brien &amp; &lt;Sons&gt;\">", ""},
        FillCase{"HrefPercentEncoded", MergeContext::Html,
                 "<a href=\"https://x.example/u?e={{email}}&n={{last_name}}\">{{first_name}}</a>",
                 "<a href=\"https://x.example/u?e=zoe%2Bnews%40example.com&n=O%27Brien%20%26%20%3CSons%3E\">Zoë</a>",
                 ""},
        FillCase{"SrcSingleQuotedAndUnquoted", MergeContext::Html,
                 "<img src='t.gif?c={{company}}'><a title=x href=/a/{{first_name}}>",
                 "<img src='t.gif?c=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E'><a title=x href=/a/Zo%C3%AB>", ""},
        FillCase{"UnquotedValueStaysOneAttribute", MergeContext::Html,
                 "<img alt={{last_name}} title=x{{custom.Member ID}}>",
                 "<img alt=O&#39;Brien&#32;&amp;&#32;&lt;Sons&gt; title=xA/7&#32;\\&#32;9>", ""},
        FillCase{"LinkRightAfterEquals", MergeContext::Html, "<a href={{last_name}}>{{first_name}}</a>",
                 "<a href=O%27Brien%20%26%20%3CSons%3E>Zoë</a>", ""},
        FillCase{"AfterTagEndsIsText", MergeContext::Html, "<a href=\"/x\">{{email}}</a>",
                 "<a href=\"/x\">zoe+news@example.com</a>", ""},
        FillCase{"CommentAndDoctypeSkipped", MergeContext::Html,
                 "<!DOCTYPE html><!-- href=\" --><p title=\"a>b\">{{last_name}}</p>",
                 "<!DOCTYPE html><!-- href=\" --><p title=\"a>b\">O&#39;Brien &amp; &lt;Sons&gt;</p>", ""},
        FillCase{"PlainLinkPercentEncoded", MergeContext::Text, "Leave: https://x.example/out?e={{email}} ({{email}})",
                 "Leave: https://x.example/out?e=zoe%2Bnews%40example.com (zoe+news@example.com)", ""},
        FillCase{"ValueHoldingBracesNotReadAgain", MergeContext::Html, "From {{city}}", "From {{first_name}}", ""},
        FillCase{"HeaderOnOneLine", MergeContext::Header, "News for {{country}}",
                 "News for Line one Bcc: evil@example.com", ""},
        FillCase{"FileNameWithoutFolders", MergeContext::FileName, "card-{{custom.Member ID}}.pdf", "card-A_7 _ 9.pdf",
                 ""},
        FillCase{"CustomField", MergeContext::Text, "No. {{custom.Member ID}}", "No. A/7 \\ 9", ""},
        FillCase{"DefaultWhenEmpty", MergeContext::Html, "Hi {{category|there}}, {{first_name|you}}", "Hi there, Zoë",
                 ""},
        FillCase{"EmptyDefaultIsADefault", MergeContext::Text, "[{{category|}}]", "[]", ""},
        FillCase{"EmptyWithoutDefault", MergeContext::Text, "Hi {{category}}{{phone}} {{category}}.", "Hi  .",
                 "category,phone"},
        FillCase{"LoneClosingBraces", MergeContext::Text, "a }} b {first_name}", "a }} b {first_name}", ""}),
    [](const ::testing::TestParamInfo<FillCase>& one) { return std::string(one.param.name); });

struct MalformedCase {
    const char* name;
    const char* source;
    const char* malformed; // each as quoted, separated by " | "
    const char* fields; // the well-formed ones, comma-separated
};

class MergeMalformed : public ::testing::TestWithParam<MalformedCase> { };

TEST_P(MergeMalformed, NamesWhatIsNoField)
{
    const MalformedCase& c = GetParam();
    const MergeTemplate t = MergeTemplate::read(QString::fromUtf8(c.source), MergeContext::Html);
    EXPECT_EQ(t.malformed().join(QStringLiteral(" | ")), QString::fromUtf8(c.malformed));
    EXPECT_EQ(t.fields().join(QLatin1Char(',')), QString::fromUtf8(c.fields));
    // Holds for every row, even those with no well-formed field: a malformed mark alone is enough
    // to make hasFields true.
    EXPECT_TRUE(t.hasFields());
}

// An unclosed mark is quoted up to the line's end or the next opening braces, without trailing
// blanks: "{{first_name {{last_name}}" reports "{{first_name" and still reads last_name. A default
// does not make up for a missing name, so "{{ |there}}" is malformed. Whether a name is known
// plays no part here, because read never sees the contact's values.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeMalformed,
    ::testing::Values(MalformedCase{"Unclosed", "Dear {{first_name,\nthanks", "{{first_name,", ""},
                      MalformedCase{"UnclosedBeforeAnother", "{{first_name {{last_name}}", "{{first_name", "last_name"},
                      MalformedCase{"EmptyName", "x {{}} y {{ |there}}", "{{}} | {{ |there}}", ""},
                      MalformedCase{"TripleBraces", "{{{first_name}}}", "{{{first_name}}", ""},
                      MalformedCase{"SpaceInName", "{{first name}}", "{{first name}}", ""},
                      MalformedCase{"EmptyCustomName", "{{custom.}} {{custom. }}", "{{custom.}} | {{custom. }}", ""},
                      MalformedCase{"UnknownNameIsWellFormed", "{{ unknown }} {{first_name}}", "",
                                    "unknown,first_name"}),
    [](const ::testing::TestParamInfo<MalformedCase>& one) { return std::string(one.param.name); });

TEST(MergeTemplate, AsksEachFieldOnceAndKeepsTheTextWithoutFields)
{
    const MergeTemplate t =
        MergeTemplate::read(QStringLiteral("{{email}} {{first_name}} {{email}}"), MergeContext::Text);
    EXPECT_EQ(t.fields(), (QStringList{QStringLiteral("email"), QStringLiteral("first_name")}));
    // Counts the callback's calls: three marks with two distinct names must give 2, so the value
    // of email is fetched once and used twice.
    int asked = 0;
    EXPECT_EQ(t.fill([&asked](const QString& field) {
        ++asked;
        return field.toUpper();
    }),
              QStringLiteral("EMAIL FIRST_NAME EMAIL"));
    EXPECT_EQ(asked, 2);

    // Single braces are ordinary text, so this template has no fields and fill returns the source
    // unchanged.
    const MergeTemplate none = MergeTemplate::read(QStringLiteral("no fields {here}"), MergeContext::Html);
    EXPECT_FALSE(none.hasFields());
    EXPECT_EQ(none.fill(lookup), QStringLiteral("no fields {here}"));
}

} // namespace
