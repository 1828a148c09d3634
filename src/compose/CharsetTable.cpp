/*
 * Translates between rows of the encoding list and charset codes, using one constant table. The
 * row number is the key: displayName() and code() go from row to text, rowOfCode() searches the
 * other way, and defaultRow() adds a fallback to that search.
 */
#include "compose/CharsetTable.h"

namespace sollerin::compose {

namespace {

// Rows count from 0, so "utf-8" is row 24. Keep kRows equal to the number of entries: too many do
// not compile, too few leave null pointers at the end. An entry inserted before row 26 also shifts
// the one kFallbackRow points to.
constexpr std::array<Charset, CharsetTable::kRows> kTable{{
    {"Arabic(Windows)", "windows-1256"},
    {"Baltic(ISO)", "iso-8859-4"},
    {"Baltic(Windows)", "windows-1257"},
    {"Central Euporean(ISO)", "iso-8859-2"},
    {"Central Euporean(Windows)", "windows-1250"},
    {"Chinese Simplified(GB18030)", "GB18030"},
    {"Chinese Simplified(GB2312)", "gb2312"},
    {"Chinese Simplified(HZ)", "hz-gb-2312"},
    {"Chinese Traditional(Big5)", "big5"},
    {"Cyrillic(ISO)", "iso-8859-5"},
    {"Cyrillic(KOI8-R)", "koi8-r"},
    {"Cyrillic(KOI8-U)", "koi8-u"},
    {"Cyrillic(Windows)", "windows-1251"},
    {"Greek(ISO)", "iso-8859-7"},
    {"Greek(Windows)", "windows-1253"},
    {"Hebrew(Windows)", "windows-1255"},
    {"Japanese(JIS)", "iso-2022-jp"},
    {"Korean", "ks_c_5601-1987"},
    {"Korean(EUC)", "euc-kr"},
    {"Latin 9(ISO)", "iso-8859-15"},
    {"Thai(Windows)", "windows-874"},
    {"Turkish(ISO)", "iso-8859-9"},
    {"Turkish(Windows)", "windows-1254"},
    {"Unicode(UTF-7)", "utf-7"},
    {"Unicode(UTF-8)", "utf-8"},
    {"Vietnames(Windows)", "windows-1258"},
    {"Western European(ISO)", "iso-8859-1"},
    {"Western European(Windows)", "Windows-1252"},
}};

// Must be asked before the cast to size_t, which would turn -1 into a huge index.
bool inTable(int row)
{
    return row >= 0 && row < CharsetTable::kRows;
}

} // namespace

const std::array<Charset, CharsetTable::kRows>& CharsetTable::rows()
{
    return kTable;
}

QString CharsetTable::displayName(int row)
{
    return inTable(row) ? QString::fromLatin1(kTable[static_cast<size_t>(row)].displayName) : QString();
}

QString CharsetTable::code(int row)
{
    return inTable(row) ? QString::fromLatin1(kTable[static_cast<size_t>(row)].code) : QString();
}

int CharsetTable::rowOfCode(const QString& code)
{
    for (int row = 0; row < kRows; ++row) {
        if (code.compare(QLatin1String(kTable[static_cast<size_t>(row)].code), Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

// "utf-8" gives 24; an unknown code gives -1 from the search and therefore 26.
int CharsetTable::defaultRow(const QString& componentDefault)
{
    const int row = rowOfCode(componentDefault);
    return row < 0 ? kFallbackRow : row;
}

} // namespace sollerin::compose
