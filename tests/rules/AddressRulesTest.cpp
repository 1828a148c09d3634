#include "rules/AddressRules.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace sollerin::rules;

namespace {

struct NormalizeCase {
    const char* input;
    const char* expected;
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> { };

TEST_P(NormalizeTest, RewritesOldDomainAfterFirstCharacterAndTrims)
{
    const DomainRewrite rewrite{QStringLiteral("old.example"), QStringLiteral("new.example")};
    EXPECT_EQ(normalizeAddress(QString::fromUtf8(GetParam().input), rewrite), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::Values(NormalizeCase{"  a@b.com  ", "a@b.com"}, // surrounding spaces go
                      NormalizeCase{"   ", ""}, // only spaces
                      NormalizeCase{"", ""}, // empty stays empty
                      NormalizeCase{"\ta@b.com\t", "\ta@b.com\t"}, // tabs stay
                      NormalizeCase{"a b@c.com", "a b@c.com"}, // inner space survives
                      NormalizeCase{"joe@old.example", "joe@new.example"}, // rewritten
                      NormalizeCase{"old.example@x.com", "old.example@x.com"}, // starts with it: untouched
                      NormalizeCase{"xold.example@old.example", "xnew.example@new.example"}, // every occurrence
                      NormalizeCase{"joe@OLD.example", "joe@OLD.example"}, // other case: untouched
                      NormalizeCase{" joe@old.example ", "joe@new.example"})); // untrimmed text searched

TEST(normalizeAddress, EmptyOldDomainSwitchesRewriteOff)
{
    EXPECT_EQ(normalizeAddress(QStringLiteral(" joe@old.example "), {}), QStringLiteral("joe@old.example"));
}

struct ValidationCase {
    const char* address;
    bool rejected;
};

class ValidationTest : public ::testing::TestWithParam<ValidationCase> { };

TEST_P(ValidationTest, Verdict)
{
    EXPECT_EQ(isValidAddress(QString::fromUtf8(GetParam().address)), GetParam().rejected) << GetParam().address;
}

// Addresses with a character that breaks a header line or a recipient list in
// two, wherever it stands; the same address without it passes.
TEST(isValidAddress, ControlCharactersAreRefused)
{
    using namespace std::literals;
    const struct {
        std::u16string_view address;
        const char* what;
    } cases[] = {
        {u"a@b.com\u0000e8@evil.example"sv, "NUL between two addresses"},
        {u"\u0000a@b.com"sv, "NUL first"},
        {u"a@b.com\u0000"sv, "NUL last"},
        {u"a@b.com\ne8@evil.example"sv, "line feed"},
        {u"a@b.com\r\nBcc: e8@evil.example"sv, "CR LF and a header"},
        {u"a@b.com\te8@evil.example"sv, "tab"},
        {u"a\u001f@b.com"sv, "unit separator"},
        {u"a@b.com\u007f"sv, "delete"},
        {u"a@b.com\u0085"sv, "next line"},
        {u"a@b.com\u2028e8@evil.example"sv, "line separator"},
        {u"a@b.com\u2029e8@evil.example"sv, "paragraph separator"},
    };
    for (const auto& c : cases) {
        const QString address = QStringView(c.address).toString();
        EXPECT_TRUE(hasControlChar(address)) << c.what;
        EXPECT_TRUE(isValidAddress(address)) << c.what;
    }
    for (const char* plain : {"a@b.com", "müller@c.de", "a+b@c.com", "\"a\"@c.com"}) {
        EXPECT_FALSE(hasControlChar(QString::fromUtf8(plain))) << plain;
        EXPECT_FALSE(isValidAddress(QString::fromUtf8(plain))) << plain;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidationTest,
    ::testing::Values(ValidationCase{"", true}, // no "@"
                      ValidationCase{"a b@c.com", true}, // space
                      ValidationCase{"abc.com", true}, // no "@"
                      ValidationCase{"@b.com", true}, // "@" first
                      ValidationCase{"a@b@c.com", true}, // second "@"
                      ValidationCase{"a@b.com@", true}, // second "@" at the end
                      ValidationCase{"a@bcom", true}, // no dot
                      ValidationCase{"a:b@c.com", true}, // colon
                      ValidationCase{"a\\b@c.com", true}, // backslash
                      ValidationCase{"a/b@c.com", true}, // slash
                      ValidationCase{"a@b.com", false}, // ordinary
                      ValidationCase{"a@b.in", false}, // two-letter ending
                      ValidationCase{"a@.com", true}, // dot right after "@"
                      ValidationCase{"a@b.c", false}, // one character after the only dot
                      ValidationCase{"a@b.", false}, // dot last
                      ValidationCase{"a@b.info", false}, // four after the dot
                      ValidationCase{"first.last@b.com", false}, // first dot before "@", many after it
                      ValidationCase{"ab.cd@efg", false}, // first dot before "@", six follow it
                      ValidationCase{"a.b@c", true}, // first dot before "@", three follow
                      ValidationCase{"a.bc@", true}, // first dot before "@", then "bc@" (3): reject
                      ValidationCase{"a,b@c.com", true}, // a list separator names two mailboxes
                      ValidationCase{"Jean;jean@c.fr", true}, // so does a semicolon
                      ValidationCase{"\"a\"@c.com", false}, // quotes pass
                      ValidationCase{"müller@c.de", false})); // letters outside A-Z pass

TEST(isAddressChar, AllowedCodes)
{
    std::string allowed;
    for (int code = 0; code < 256; ++code) {
        if (isAddressChar(code))
            allowed += code < 32 ? '#' : char(code);
    }
    EXPECT_EQ(allowed, "##-.0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
    for (int code : {8, 22})
        EXPECT_TRUE(isAddressChar(code)) << code;
    for (int code : std::initializer_list<int>{13, 32, '+', '"', '\'', 0xE9, 0x4E2D})
        EXPECT_FALSE(isAddressChar(code)) << code;
}

} // namespace
