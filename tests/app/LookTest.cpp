// The windows follow the desktop's palette, light or dark: every text stands
// out from what is drawn behind it, warnings are red enough to read and
// successes are not red, and the main window fits a small screen.
#include "app/LoginWindow.h"
#include "app/MainWindow.h"
#include "views/MailboxPanel.h"
#include "widgets/IconTheme.h"
#include "support/Controls.h"
#include "support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>

#include <gtest/gtest.h>

using namespace sollerin;

namespace {

TEST(Contrast, FollowsTheLuminanceFormula)
{
    struct Case {
        QColor a, b;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) of the relative luminances. Red has 0.2126,
    // so on black it gives 0.2626 / 0.05 = 5.25; blue has 0.0722, so under white it gives 1.05 /
    // 0.1222 = 8.59.
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0xff, 0x00, 0x00), Qt::black, 5.25},
        {Qt::white, QColor(0x00, 0x00, 0xff), 8.59},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(widgets::contrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
        EXPECT_NEAR(widgets::contrastRatio(c.b, c.a), c.ratio, 0.01) << "either order";
    }
}

TEST(Contrast, TheAlertRedReadsOnLightAndDarkWindows)
{
    const QPalette light = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
    for (const QPalette& p : {light, test::darkPalette()}) {
        const QColor red = widgets::alertColor(p);
        // One red has to serve on both backgrounds, the window's own and that of its input fields.
        EXPECT_GE(widgets::contrastRatio(red, p.color(QPalette::Window)), 4.5) << red.name().toStdString();
        EXPECT_GE(widgets::contrastRatio(red, p.color(QPalette::Base)), 4.5) << red.name().toStdString();
        const int hue = red.hslHue();
        // Red lies at both ends of the hue circle, so 350 passes as well as 10. A grey has hue -1,
        // which the first test would let through, and the saturation test is what rejects it.
        EXPECT_TRUE((hue <= 15 || hue >= 345) && red.hslSaturationF() > 0.5) << "a red: " << red.name().toStdString();
    }
    EXPECT_FALSE(widgets::isDark(light));
    EXPECT_TRUE(widgets::isDark(test::darkPalette()));
}

TEST(Contrast, OfAPictureIsThatOfItsMarks)
{
    // 100 pixels of `fill`, the first `marked` of them `mark`.
    const auto picture = [](const QColor& fill, int marked, const QColor& mark) {
        QImage image(10, 10, QImage::Format_ARGB32);
        image.fill(fill);
        // Marks fill the picture row by row: with 20 marked, the last one (i = 19) lands at x 9, y
        // 1.
        for (int i = 0; i < marked; ++i)
            image.setPixelColor(i % 10, i / 10, mark);
        return image;
    };
    struct Case {
        const char* what;
        QImage image;
        double ratio;
    };
    // Alpha 128 over white comes out as grey 127, hence 4.00. The last two differ only in how much
    // is marked: 20 dark pixels of 100 count as the picture's marks and give their own 12.63,
    // while 5 are too few and the ratio stays that of the paper, 1.10.
    const Case cases[] = {
        {"black on white", picture(Qt::black, 0, Qt::black), 21.0},
        {"nothing drawn", picture(Qt::transparent, 0, Qt::black), 1.0},
        {"half-transparent black, as drawn on white", picture(QColor(0, 0, 0, 128), 0, Qt::black), 4.00},
        {"pale paper with a dark outline", picture(QColor(0xf4, 0xf4, 0xf4), 20, QColor(0x33, 0x33, 0x33)), 12.63},
        {"pale paper with a few dark dots", picture(QColor(0xf4, 0xf4, 0xf4), 5, QColor(0x33, 0x33, 0x33)), 1.10},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(widgets::iconContrast(c.image, Qt::white), c.ratio, 0.01) << c.what;
}

// The colour covering most of a region of the window's picture: what the text there is drawn on.
QColor backgroundOf(const QImage& image, const QRect& region)
{
    QHash<QRgb, int> seen;
    // Clipped so that pixel() is never asked for a point outside the picture. A region wholly
    // outside leaves nothing counted, and the result is then black.
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++seen[image.pixel(x, y)];
    QRgb most = 0;
    // Below any real count, so the first colour met is taken; on a tie the one met earlier stays.
    int count = -1;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (it.value() > count)
            most = it.key(), count = it.value();
    return QColor::fromRgb(most);
}

QString shownText(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    // An editable box is left out because its inner line edit is a child widget of its own and
    // gets examined as such. Other kinds of widget give an empty text, which the caller skips.
    if (auto* box = qobject_cast<QComboBox*>(w); box && !box->isEditable())
        return box->currentText();
    return {};
}

// Every visible, enabled control showing text in the window, whose text colour
// (after the style sheet) stands less than 3:1 from the colour behind it.
std::vector<std::string> faintTexts(QWidget* window)
{
    // The grabbed picture is in device pixels while widget geometry is not. At a ratio of 2, a
    // control at (10, 20) of size 100x24 is looked up at (20, 40) with size 200x48.
    const qreal scale = window->devicePixelRatioF();
    // Without an alpha channel, equal colours are equal keys when the pixels are counted.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::string> faint;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // What a scroll area keeps out of sight is not looked at.
        const QRect shown = w->visibleRegion().boundingRect();
        if (!w->isVisibleTo(window) || !w->isEnabled() || shownText(w).trimmed().isEmpty() || shown.isEmpty())
            continue;
        // The visible part is in the control's own coordinates and has to be moved into the
        // window's before it is scaled.
        const QRect inWindow(w->mapTo(window, shown.topLeft()), shown.size());
        const QRect pixels = QRectF(QPointF(inWindow.topLeft()) * scale, QSizeF(inWindow.size()) * scale).toRect();
        const QColor text = w->palette().color(w->foregroundRole());
        // Two pixels are cut from each side to keep a control's border out of the count.
        const QColor behind = backgroundOf(image, pixels.adjusted(2, 2, -2, -2));
        const double ratio = widgets::contrastRatio(text, behind);
        if (ratio < 3.0)
            faint.push_back(QStringLiteral("%1 \"%2\": %3 on %4 (%5:1)")
                                .arg(w->objectName(), shownText(w), text.name(), behind.name())
                                .arg(ratio, 0, 'f', 1)
                                .toStdString());
    }
    return faint;
}

// The parameter is true for the dark palette and false for the light one. Windows are made in the
// test bodies, so they are created after SetUp has put the palette in place.
class Palettes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        QApplication::setPalette(GetParam() ? test::darkPalette()
                                            : QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette());
        // Applied after the palette is set, so the look goes on top of the colours under test.
        widgets::applyLook();
    }
    // The palette belongs to the whole application, so it is put back for the tests that follow.
    void TearDown() override { QApplication::setPalette(QPalette()); }
    test::TestContext t;
};

TEST_P(Palettes, EveryTextStandsOutFromItsBackground)
{
    app::LoginWindow login(*t.ctx);
    login.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&login));
    // Comparing with an empty list makes a failure print each faint text with its colours and
    // ratio.
    EXPECT_EQ(faintTexts(&login), std::vector<std::string>{});

    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    w->resize(1366, 740); // every panel in sight, none scrolled away
    // Gives the resize and the new layout time to take effect before the picture is grabbed.
    QTest::qWait(50);
    EXPECT_EQ(faintTexts(w.get()), std::vector<std::string>{});
}

// A colour, maybe see-through, as it shows on an opaque one.
QColor drawnOn(const QColor& c, const QColor& under)
{
    // Mixes each channel by the alpha: black at 0.5 over white gives a middle grey, alpha 1 gives
    // c itself and alpha 0 gives the colour under it.
    const float a = c.alphaF();
    return QColor::fromRgbF(c.redF() * a + under.redF() * (1 - a), c.greenF() * a + under.greenF() * (1 - a),
                            c.blueF() * a + under.blueF() * (1 - a));
}

// The texts and marks the palette's dimmer colours draw: the serial number
// column of the grids, the placeholder of a field and the export icons.
TEST_P(Palettes, DimTextsAndIconsStillRead)
{
    // Stored before the reload below, so that the grid has a row whose serial number can be
    // measured.
    t.database.addContact(QStringLiteral("customer@example.com"), QStringLiteral("ravi"));
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    w->mailbox().reloadGrids();
    auto* fg = test::child<widgets::GridView>(*w, "fg");
    ASSERT_GE(fg->rows(), 2);
    const QModelIndex serial = fg->model()->index(0, 0);
    const QColor behind = fg->model()->data(serial, Qt::BackgroundRole).value<QBrush>().color();
    // The colour may be see-through, so it is blended first and the contrast is that of what
    // reaches the eye. Reading the model's roles instead of pixels keeps the smoothing of letters
    // out of it.
    const QColor number = drawnOn(fg->model()->data(serial, Qt::ForegroundRole).value<QBrush>().color(), behind);
    EXPECT_GE(widgets::contrastRatio(number, behind), widgets::kReadableContrast)
        << number.name().toStdString() << " on " << behind.name().toStdString();

    auto* email = test::child<QLineEdit>(*w, "txtEmail");
    ASSERT_FALSE(email->placeholderText().isEmpty());
    const QColor base = email->palette().color(QPalette::Base);
    const QColor drawn = drawnOn(email->palette().color(QPalette::PlaceholderText), base);
    EXPECT_GE(widgets::contrastRatio(drawn, base), widgets::kReadableContrast) << drawn.name().toStdString();
    // The placeholder is bounded from both sides: readable, yet with less contrast than real text.
    EXPECT_LT(widgets::contrastRatio(drawn, base), widgets::contrastRatio(email->palette().color(QPalette::Text), base))
        << "a placeholder is still told from typed text";

    for (const char* name : {"cmdTXT", "cmdXLS", "cmdUpload"}) {
        auto* button = test::child<QToolButton>(*w, name);
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        // An icon is measured against its button's own window colour, so the same check holds in
        // both palettes.
        const QColor window = button->palette().color(QPalette::Window);
        EXPECT_GE(widgets::iconContrast(icon, window), widgets::kReadableContrast) << name;
    }
}

TEST_P(Palettes, TheWindowFitsASmallScreen)
{
    auto w = test::openMainWindow(t, QStringLiteral("Admin"));
    // Takes the larger of hint and explicit minimum in each direction: 900x500 and 940x480 would
    // give 940x500.
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width(), 960) << least.width() << "x" << least.height();
    EXPECT_LE(least.height(), 540) << least.width() << "x" << least.height();
}

TEST(FirstStart, TheWindowTakesMostOfTheScreen)
{
    struct Case {
        QRect available;
        QSize least;
        QRect expected;
    };
    // The window gets nine tenths of the screen, centred: 1920 gives 1728 with 96 left on each
    // side. On the second screen 1366 gives 1229, and half of the spare 137 is added to the
    // screen's own left edge, 1920 + 68 = 1988. In the third case 900 is below the least width, so
    // 940 is used and 30 stays on each side.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {940, 500}, {96, 52, 1728, 936}}, // a large screen, less its panel
        {{1920, 0, 1366, 768}, {940, 500}, {1988, 38, 1229, 691}}, // the second screen of two
        {{0, 0, 1000, 540}, {940, 500}, {30, 20, 940, 500}}, // tight: the least size wins
        {{0, 0, 800, 480}, {940, 500}, {0, 0, 800, 480}}, // smaller still: the screen wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(widgets::screenFit(c.available, c.least), c.expected) << c.available.width();
}

// The names stand for the parameter in the test output, so a failure tells which palette it
// happened in.
INSTANTIATE_TEST_SUITE_P(LightAndDark, Palettes, ::testing::Values(false, true),
                         [](const auto& testInfo) { return testInfo.param ? "Dark" : "Light"; });

} // namespace
