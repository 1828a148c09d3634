/*
 * Checks the string helpers behind recipient lists: trimming a set of characters, searching for
 * one of a set, splitting a list outside quotes, and building the key by which two addresses are
 * compared. The first three run as tables, where a case struct carries UTF-8 literals that the
 * test body turns into QString before calling the helper. The key tests compare folded text
 * directly, then sweep the Unicode range to confirm that the helper's short list of special
 * characters is complete. No state is shared, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "rules/AddressList.h"

using namespace Qt::StringLiterals;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString; elsewhere a failed comparison would not print as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace sollerin;

namespace {

struct TrimCase {
    const char* text;
    const char* trimer;
    const char* expected;
};

class TrimChars : public ::testing::TestWithParam<TrimCase> { };

TEST_P(TrimChars, RemovesSetCharactersFromBothEnds)
{
    // trimChars edits its argument in place, so the test needs a named variable to pass and then
    // compare.
    QString text = QString::fromUtf8(GetParam().text);
    rules::trimChars(text, QString::fromUtf8(GetParam().trimer));
    EXPECT_EQ(text, QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimChars,
                         ::testing::Values(TrimCase{", Alice ;", " ,;", "Alice"}, TrimCase{" ,; ;,", " ,;", ""},
                                           TrimCase{"", " ,;", ""},
                                           TrimCase{"a, b", " ,;", "a, b"}, // inner separators stay
                                           TrimCase{"<\"Bob\" <bob@x.org>>'", " ,;<>\"'", "Bob\" <bob@x.org"},
                                           TrimCase{"XxabcXx", "x", "abc"})); // letter case ignored

struct PbrkCase {
    const char* text;
    // Positions count from 1 and the start itself is searched: in "a,b;c" a start of 2 gives 2,
    // while 3 skips the comma and gives 4. An expected 0 means nothing was found.
    int start;
    const char* set;
    int expected;
};

class StrPbrk : public ::testing::TestWithParam<PbrkCase> { };

TEST_P(StrPbrk, FindsFirstSetCharacterFromStart)
{
    EXPECT_EQ(
        rules::findFirstOf(QString::fromUtf8(GetParam().text), GetParam().start, QString::fromUtf8(GetParam().set)),
        GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrPbrk,
                         ::testing::Values(PbrkCase{"a,b;c", 1, ",;", 2}, PbrkCase{"a,b;c", 3, ",;", 4},
                                           PbrkCase{"a,b;c", 2, ",;", 2}, PbrkCase{"abc", 1, ",", 0},
                                           PbrkCase{"abc", 4, "c", 0}, // past the end
                                           PbrkCase{"abc", 40, "abc", 0}, PbrkCase{"abC", 1, "c", 3}));

struct SplitCase {
    const char* text;
    const char* delimiters;
    QStringList expected;
};

class SplitExCase : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SplitExCase, SplitsOutsideQuotes)
{
    EXPECT_EQ(rules::splitAddressList(QString::fromUtf8(GetParam().text), QString::fromUtf8(GetParam().delimiters)),
              GetParam().expected);
}

// An empty text still yields one empty piece, never an empty list. Adjacent delimiters count as
// one, yet a trailing delimiter adds an empty last piece, so ",," gives just {""}. A quote that is
// never closed keeps the rest of the text in one piece, commas included.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitExCase,
    ::testing::Values(
        SplitCase{"\"Doe, John\" <john@x.org>, mary@y.org",
                  ",",
                  {u"\"Doe, John\" <john@x.org>"_s, u" mary@y.org"_s}}, // blanks are the caller's
        SplitCase{"a@x.org, b@x.org,", ",", {u"a@x.org"_s, u" b@x.org"_s, u""_s}},
        SplitCase{"a@x.org,,b@x.org", ",", {u"a@x.org"_s, u"b@x.org"_s}},
        SplitCase{"a@x.org, \"open, b@x.org, c@x.org", ",", {u"a@x.org"_s, u" \"open, b@x.org, c@x.org"_s}},
        SplitCase{"", ",", {u""_s}}, SplitCase{"only@x.org", ",", {u"only@x.org"_s}}, SplitCase{",,", ",", {u""_s}},
        SplitCase{"a@x.org; b@x.org, c@x.org", ",;", {u"a@x.org"_s, u" b@x.org"_s, u" c@x.org"_s}},
        SplitCase{"aXbxc", "x", {u"a"_s, u"b"_s, u"c"_s}})); // delimiters ignore letter case

} // namespace

namespace {

// Two spellings are one address when their keys are equal: full Unicode case
// folding, ASCII letters (nearly every address) the short way.
TEST(AddressKey, FoldsLetterCaseOfEveryScript)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MiXeD@Example.COM", "mixed@example.com"},
        {"JÖRG@EXÄMPLE.DE", "jörg@exämple.de"},
        {"ÄNNE@X.DE", "änne@x.de"},
        {"STRAßE@X.DE", "strasse@x.de"}, // full folding: one letter becomes two
        {"ΣΟΦΙΑ@X.GR", "σοφια@x.gr"},
        {"a1_+@x.org", "a1_+@x.org"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(rules::addressKey(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    EXPECT_EQ(rules::addressKey(QString::fromUtf8("STRASSE@x.de")),
              rules::addressKey(QString::fromUtf8("straße@X.DE")));
}

// The list of characters that fold into ASCII letters alone is whole: every
// code point beyond ASCII is folded and the ones that give ASCII text are
// exactly those listed (a newer Unicode may add one).
TEST(AddressKey, FewCharactersFoldToAsciiAlone)
{
    QString found;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        // Surrogate code points are halves of UTF-16 pairs, not characters, so they cannot be
        // folded alone.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString key = rules::addressKey(QString::fromUcs4(&c, 1));
        if (rules::isAscii(key))
            found += QString::fromUcs4(&c, 1);
    }
    // Equal sizes together with the containment loop below show that both hold the same
    // characters, as long as the list repeats none.
    EXPECT_EQ(found.size(), rules::charactersFoldingToAscii().size()) << found.toStdString();
    for (const QChar c : rules::charactersFoldingToAscii())
        EXPECT_TRUE(found.contains(c)) << QString(c).toStdString();
    for (const char c : std::string("sSkKfF"))
        EXPECT_TRUE(rules::beginsAsciiFolding(QLatin1Char(c))) << c;
    // "i" and "t" are refused although they occur inside foldings: the ligature U+FB01 folds to
    // "fi" and U+FB06 to "st", which begin with f and s.
    for (const char c : std::string("aeitx@."))
        EXPECT_FALSE(rules::beginsAsciiFolding(QLatin1Char(c))) << c;
}

} // namespace
