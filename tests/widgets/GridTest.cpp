#include "widgets/GridView.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using sollerin::store::RecordSet;
using sollerin::widgets::GridView;

namespace {

// Cells go in column by column and finishRow() closes each row, so it has to be called after the
// row's last cell. A null string is stored as empty text.
std::shared_ptr<const RecordSet> records(const QStringList& names, const std::vector<QStringList>& rows)
{
    auto rs = std::make_shared<RecordSet>(names);
    for (const QStringList& r : rows) {
        for (int c = 0; c < r.size(); ++c)
            rs->appendCell(c, r[c].toStdString());
        rs->finishRow();
    }
    return rs;
}

TEST(Grid, BindShowsFieldsFromColumnOneWithTitlesInRowZero)
{
    GridView g;
    g.bind(records({QStringLiteral("emailid"), QStringLiteral("category")},
                   {{QStringLiteral("a@x.com"), QStringLiteral("Retail")}, {QStringLiteral("b@x.com"), QString()}}));
    EXPECT_EQ(g.rows(), 3);
    EXPECT_EQ(g.cols(), 3);
    EXPECT_EQ(g.text(0, 1), QStringLiteral("emailid"));
    EXPECT_EQ(g.text(1, 0), QString()); // column 0 empty after a bind
    EXPECT_EQ(g.text(2, 1), QStringLiteral("b@x.com"));
    EXPECT_EQ(g.text(2, 2), QString());
    g.grid()->setAutoNumber(true);
    EXPECT_EQ(g.text(2, 0), QStringLiteral("2"));
    // Writing over a bound cell, and the title row.
    g.setText(1, 2, QStringLiteral("Press"));
    g.setText(0, 1, QStringLiteral("InBox"));
    EXPECT_EQ(g.text(1, 2), QStringLiteral("Press"));
    EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("InBox"));
    // Cutting columns at the right.
    g.setCols(2);
    EXPECT_EQ(g.text(1, 2), QString());
    // An empty result leaves only the title row.
    g.bind(records({QStringLiteral("emailid")}, {}));
    EXPECT_EQ(g.rows(), 1);
}

TEST(Grid, SizingClearingAndAppendingAnUnboundGrid)
{
    GridView g;
    g.setCols(3);
    g.setRows(500);
    EXPECT_EQ(g.rows(), 500);
    g.setText(499, 2, QStringLiteral("last"));
    g.setText(0, 1, QStringLiteral("Emai-Id"));
    g.appendRow();
    EXPECT_EQ(g.rows(), 501);
    g.setText(500, 0, QStringLiteral("500"));
    EXPECT_EQ(g.text(499, 2), QStringLiteral("last"));
    EXPECT_EQ(g.text(500, 0), QStringLiteral("500"));
    g.setCols(4); // adding a column keeps the cells
    EXPECT_EQ(g.text(499, 2), QStringLiteral("last"));
    g.clear();
    EXPECT_EQ(g.rows(), 501);
    EXPECT_EQ(g.text(499, 2), QString());
    EXPECT_EQ(g.text(0, 1), QString());
    // Out-of-range reads and writes are harmless.
    g.setText(9999, 1, QStringLiteral("x"));
    EXPECT_EQ(g.text(-1, 0), QString());
}

TEST(Grid, FindRowIgnoresCaseAndCurrentRowSelects)
{
    GridView g;
    g.resize(300, 200);
    g.show();
    g.bind(records({QStringLiteral("emailid")}, {{QStringLiteral("a@x.com")}, {QStringLiteral("B@X.com")}}));
    EXPECT_EQ(g.findRow(QStringLiteral("b@x.COM"), 1), 2);
    EXPECT_EQ(g.findRow(QStringLiteral("c@x.com"), 1), -1);
    EXPECT_EQ(g.findRow(QStringLiteral("a@x.com"), 7), -1);
    EXPECT_EQ(g.row(), 0);
    g.setRow(2);
    EXPECT_EQ(g.row(), 2);
    g.setRow(0);
    EXPECT_EQ(g.row(), 0);
    EXPECT_EQ(g.rows(), g.model()->rowCount() + 1); // one title row
}

TEST(Grid, ClickAndDoubleClickReportTheRow)
{
    GridView g;
    g.resize(300, 200);
    g.show();
    // The click position comes from the laid-out cell, so the test stops here if the window never
    // appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.bind(records({QStringLiteral("emailid")}, {{QStringLiteral("a@x.com")}, {QStringLiteral("b@x.com")}}));
    QSignalSpy clicked(&g, &GridView::rowClicked);
    QSignalSpy doubled(&g, &GridView::rowDoubleClicked);
    // Model row 1 is grid row 2, as checked after the click. The rectangle is in viewport
    // coordinates, so the mouse events go to the viewport and not to the grid itself.
    const QRect cell = g.visualRect(g.model()->index(1, 1));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    // Counted before the double click, which can bring clicks of its own.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(g.row(), 2);
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(doubled.count(), 1);
}

TEST(Grid, AlignmentsReachTheCellsAndTitles)
{
    GridView g;
    g.setCols(2);
    g.setRows(2);
    g.setColumnAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    g.setTitleAlignment(1, Qt::AlignCenter);
    EXPECT_EQ(g.model()->data(g.model()->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignHCenter | Qt::AlignVCenter);
}

} // namespace
