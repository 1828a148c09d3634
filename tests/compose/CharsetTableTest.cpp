#include "compose/AttachmentList.h"
#include "compose/CharsetTable.h"

#include <gtest/gtest.h>

#include <set>

using sollerin::compose::AttachmentList;
using sollerin::compose::CharsetTable;

namespace {

TEST(CharsetTable, HoldsTheTwentyEightCharsetsInListOrder)
{
    ASSERT_EQ(CharsetTable::rows().size(), 28u);
    const std::pair<int, const char*> spots[] = {
        {0, "windows-1256"}, {5, "GB18030"},     {17, "ks_c_5601-1987"}, {23, "utf-7"},
        {24, "utf-8"},       {26, "iso-8859-1"}, {27, "Windows-1252"},
    };
    for (const auto& [row, code] : spots)
        EXPECT_EQ(CharsetTable::code(row), QLatin1String(code)) << row;
    EXPECT_EQ(CharsetTable::displayName(3), QStringLiteral("Central Euporean(ISO)"));
    EXPECT_EQ(CharsetTable::displayName(25), QStringLiteral("Vietnames(Windows)"));
    std::set<QString> codes;
    for (int row = 0; row < CharsetTable::size(); ++row)
        codes.insert(CharsetTable::code(row).toLower());
    EXPECT_EQ(codes.size(), 28u) << "every code appears once";
    EXPECT_TRUE(CharsetTable::code(-1).isEmpty());
    EXPECT_TRUE(CharsetTable::code(28).isEmpty());
}

TEST(CharsetTable, DefaultRowFollowsTheComponentDefaultIgnoringCase)
{
    const std::pair<const char*, int> cases[] = {
        {"UTF-8", 24}, {"utf-8", 24}, {"windows-1252", 27}, {"Big5", 8}, {"x-unknown", 26}, {"", 26},
    };
    for (const auto& [code, row] : cases)
        EXPECT_EQ(CharsetTable::defaultRow(QLatin1String(code)), row) << code;
    EXPECT_EQ(CharsetTable::defaultRow(), 24);
}

TEST(AttachmentList, KeepsOneEmptyLastSlot)
{
    AttachmentList list;
    EXPECT_EQ(list.allSlots(), QStringList{QString()});
    EXPECT_TRUE(list.paths().isEmpty());
    list.add(QStringLiteral("/data/a.pdf"));
    list.add(QString());
    list.add(QStringLiteral("/data/a.pdf"));
    EXPECT_EQ(list.allSlots(), (QStringList{QStringLiteral("/data/a.pdf"), QStringLiteral("/data/a.pdf"), QString()}));
    EXPECT_EQ(list.paths(), (QStringList{QStringLiteral("/data/a.pdf"), QStringLiteral("/data/a.pdf")}));
    list.clear();
    EXPECT_EQ(list.allSlots(), QStringList{QString()});
}

TEST(AttachmentList, ShowsTheFileNameAfterTheLastSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/op/offer.pdf", "offer.pdf; "},
        {"C:\\mail\\price list.xls", "price list.xls; "},
        {"plain.txt", "plain.txt; "},
        {"/odd\\mixed/name.doc", "name.doc; "},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(AttachmentList::entryText(QString::fromUtf8(path)), QString::fromUtf8(shown)) << path;
}

} // namespace
