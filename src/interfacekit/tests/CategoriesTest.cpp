// The kit's small helpers of text, shadows, menus, selections and widgets:
// attributed strings cut into runs, the shadow builder, context menus at the
// pointer, the primary selection's change notice, and pictures of widgets.
#include "foundation/QCLogger.h"
#include "interfacekit/QCAttributedString.h"
#include "interfacekit/QCItemSelectionExtensions.h"
#include "interfacekit/QCMenuExtensions.h"
#include "interfacekit/QCPainterPathExtensions.h"
#include "interfacekit/QCShadow.h"
#include "interfacekit/QCWidgetExtensions.h"

#include "WidgetTestSupport.h"

#include <QCursor>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Used only as an input. NaN compares unequal even to itself, so each expectation names what takes
// its place, such as 0, and never NaN.
constexpr double categoriesNaN = std::numeric_limits<double>::quiet_NaN();

// The size is set in pixels, not points, so glyph sizes don't depend on the screen's resolution.
// Two calls with the same size give equal fonts, which the comparisons of attributes rely on.
QFont categoriesFont(int pixelSize = 14)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    return font;
}

// Sets the foreground alone and leaves every other key unset, so a run made from it can be
// compared whole with an expected run.
QCTextAttributes categoriesColored(const QColor &color)
{
    QCTextAttributes attributes;
    attributes.foregroundColor = color;
    return attributes;
}

// Pixels of a column band [fromX, toX) of the image that are mostly one colour.
int categoriesCount(const QImage &image, int fromX, int toX, const std::function<bool(QRgb)> &matches)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The band is clamped to the image, so a caller may pass bounds beyond its edges. An empty
        // or reversed band, where fromX >= toX, counts 0.
        for (int x = std::max(0, fromX); x < std::min(image.width(), toX); ++x) {
            if (matches(image.pixel(x, y)))
                ++count;
        }
    }
    return count;
}

// Red must exceed 150 while the other channels stay below 100, so an even mix such as (128, 0,
// 128) counts neither as red nor as blue. The alpha limit drops faint edge pixels: alpha 128
// fails, 129 passes.
bool categoriesRed(QRgb pixel)
{
    return qAlpha(pixel) > 128 && qRed(pixel) > 150 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

bool categoriesBlue(QRgb pixel)
{
    return qAlpha(pixel) > 128 && qBlue(pixel) > 150 && qRed(pixel) < 100 && qGreen(pixel) < 100;
}

bool categoriesGreen(QRgb pixel)
{
    return qAlpha(pixel) > 128 && qGreen(pixel) > 150 && qRed(pixel) < 100 && qBlue(pixel) < 100;
}

// Even the faintest antialiased pixel counts here, which makes this the strict choice where a test
// expects a band to hold nothing at all.
bool categoriesInked(QRgb pixel)
{
    return qAlpha(pixel) > 0;
}

QImage categoriesCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory. Without the fill the counts would see random
    // pixels; with it, whatever has alpha above 0 was painted.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

// Leaving an argument out is not the same as passing nullopt. With no mode argument the string
// elides at the right, but an explicit nullopt gives ElideNone; the alignment comes out as
// AlignLeft either way.
TEST(AttributedStringBuilders, LineBreakModeAndAlignmentMayBeLeftUnset)
{
    const QString text = QStringLiteral("Budget");
    const QFont font = categoriesFont();
    // Each row calls the builder while the table is set up, and the last two fields hold the mode
    // and alignment expected from that call.
    const struct {
        const char *name;
        QCAttributedString made;
        Qt::TextElideMode elideMode;
        Qt::Alignment alignment;
    } cases[] = {
        {"font and colour only", QCAttributedString::attributedString(text, font, Qt::red), Qt::ElideRight, Qt::AlignLeft},
        {"with a mode", QCAttributedString::attributedString(text, font, Qt::red, Qt::ElideMiddle), Qt::ElideMiddle,
         Qt::AlignLeft},
        {"mode and alignment", QCAttributedString::attributedString(text, font, Qt::red, Qt::ElideLeft, Qt::AlignRight),
         Qt::ElideLeft, Qt::AlignRight},
        {"both unset", QCAttributedString::attributedString(text, font, Qt::red, std::nullopt, std::nullopt), Qt::ElideNone,
         Qt::AlignLeft},
        {"alignment unset", QCAttributedString::attributedString(text, font, Qt::red, Qt::ElideRight, std::nullopt),
         Qt::ElideRight, Qt::AlignLeft},
        {"mode unset", QCAttributedString::attributedString(text, font, Qt::red, std::nullopt, Qt::AlignHCenter),
         Qt::ElideNone, Qt::AlignHCenter},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.made.string(), text) << c.name;
        EXPECT_EQ(c.made.font, font) << c.name;
        EXPECT_EQ(c.made.color, QColor(Qt::red)) << c.name;
        EXPECT_EQ(c.made.elideMode, c.elideMode) << c.name;
        EXPECT_EQ(c.made.alignment, c.alignment) << c.name;
        EXPECT_FALSE(c.made.shadow.has_value()) << c.name;
        // ASSERT rather than EXPECT, because first() below must not be called on an empty list. A
        // failure here ends the whole test, not only this case.
        ASSERT_EQ(c.made.runs().size(), 1) << c.name;
        EXPECT_TRUE(c.made.runs().first().attributes.isEmpty()) << c.name << ": the style lives in the base";
    }

    const QCShadow shadow = QCShadow::shadowWithColor(Qt::white, QPointF(0, 1), 0);
    // The shadow field is an optional, and an unset optional is unequal to any value, so this one
    // comparison checks both that it is set and what it holds.
    EXPECT_EQ(QCAttributedString::attributedString(text, font, Qt::red, std::nullopt, std::nullopt, shadow).shadow, shadow);
    // Empty text yields no run, not a run of length 0, so code that walks the runs can't count on
    // a first one.
    EXPECT_TRUE(QCAttributedString::attributedString(QString(), font, Qt::red).runs().isEmpty());

    // An empty title gives nullopt, not an empty string object, so callers must check the result
    // before they use it.
    EXPECT_FALSE(QCAttributedString::panelHeaderAttributedString(QString()).has_value());
    const std::optional<QCAttributedString> header = QCAttributedString::panelHeaderAttributedString(text);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->alignment, Qt::AlignHCenter);
    // pointSizeF() returns -1 for a font sized in pixels, so this also shows that the header font
    // is sized in points, unlike the test font.
    EXPECT_EQ(header->font.pointSizeF(), 14.0);
    EXPECT_EQ(header->shadow, QCShadow::shadowWithColor(Qt::white, QPointF(0, 1), 0));
}

// All the given attributes land in a single run over the whole text, and not in the base style as
// with attributedString. The last argument switches the single underline on.
TEST(AttributedStringBuilders, EnhancedStringSetsOnlyTheGivenAttributes)
{
    const QUrl link(QStringLiteral("http://127.0.0.1/doc"));
    QCTextAttributes::ParagraphStyle centred;
    centred.alignment = Qt::AlignHCenter;

    const QCAttributedString full =
        QCAttributedString::enhancedString(QStringLiteral("Open"), link, categoriesFont(), QColor(Qt::blue), centred, true);
    ASSERT_EQ(full.runs().size(), 1);
    EXPECT_EQ(full.runs().first().start, 0);
    EXPECT_EQ(full.runs().first().length, 4);
    // Index 3 is the last character of "Open": the run starts at 0 with length 4 and so covers
    // indexes 0 to 3.
    const QCTextAttributes a = full.attributesAtIndex(3);
    EXPECT_EQ(a.link, link);
    EXPECT_EQ(a.font, categoriesFont());
    EXPECT_EQ(a.foregroundColor, QColor(Qt::blue));
    EXPECT_EQ(a.paragraphStyle, centred);
    EXPECT_EQ(a.underlineStyle, QCTextAttributes::UnderlineStyleSingle);
    EXPECT_FALSE(a.shadow.has_value());

    // Nothing given, or only empty values: no attribute at all.
    for (const QCAttributedString &bare :
         {QCAttributedString::enhancedString(QStringLiteral("Open"), std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, false),
          QCAttributedString::enhancedString(QStringLiteral("Open"), QUrl(), std::nullopt, QColor(), std::nullopt,
                                             false)}) {
        // The text still gets its one run, only without attributes. An empty QUrl or an invalid
        // QColor counts as not given, just like nullopt.
        ASSERT_EQ(bare.runs().size(), 1);
        EXPECT_TRUE(bare.attributesAtIndex(0).isEmpty());
    }
    // Without text the attributes have nothing to cover, so they are dropped and no run is made.
    EXPECT_TRUE(QCAttributedString::enhancedString(QString(), link, categoriesFont(), QColor(Qt::blue), centred, true)
                    .runs()
                    .isEmpty());
    // One step outside the text on either side, -1 and 4, answers with empty attributes, so
    // callers need no range check of their own.
    EXPECT_TRUE(full.attributesAtIndex(-1).isEmpty());
    EXPECT_TRUE(full.attributesAtIndex(4).isEmpty());
}

// An appended run takes only the attributes passed with it. It copies nothing from the run before,
// and the base font is left as it was.
TEST(AttributedStringRuns, AppendingKeepsEarlierRunsAndUsesExactlyTheGivenAttributes)
{
    QCAttributedString text = QCAttributedString::attributedString(QStringLiteral("Due "), categoriesFont(), Qt::black);
    QCTextAttributes bold;
    QFont boldFont = categoriesFont();
    boldFont.setBold(true);
    bold.font = boldFont;

    text.appendString(QStringLiteral("today"), bold);
    // Appending empty text must add no run. If it did, a run of length 0 would sit between "today"
    // and the first "!".
    text.appendString(QString(), categoriesColored(Qt::red));
    text.appendString(QStringLiteral("!"), categoriesColored(Qt::red));
    text.appendString(QStringLiteral("!"), categoriesColored(Qt::red)); // joins the run before

    EXPECT_EQ(text.string(), QStringLiteral("Due today!!"));
    // The runs follow each other without gaps: "Due " fills 0 to 3, "today" 4 to 8, and the two
    // "!" share 9 and 10, which makes the 11 characters of the text. The first run is empty
    // because its style lives in the base.
    const QList<QCAttributedString::Run> expected = {
        {0, 4, {}},
        {4, 5, bold},
        {9, 2, categoriesColored(Qt::red)},
    };
    EXPECT_EQ(text.runs(), expected);
    EXPECT_EQ(text.font, categoriesFont()) << "the base style stays";

    // A default-made string has no runs, so the first append has none to join and must start its
    // run at 0.
    QCAttributedString empty;
    empty.appendString(QStringLiteral("x"), bold);
    EXPECT_EQ(empty.runs(), (QList<QCAttributedString::Run> {{0, 1, bold}}));
}

// Applying merges key by key: a key set in the applied attributes replaces the run's own, and a
// key left unset there keeps what the run had.
TEST(AttributedStringRuns, AppliedAttributesWinOverEachRunsOwn)
{
    QCTextAttributes underlinedRed = categoriesColored(Qt::red);
    underlinedRed.underlineStyle = QCTextAttributes::UnderlineStyleSingle;
    QCTextAttributes linked;
    linked.link = QUrl(QStringLiteral("http://127.0.0.1/a"));

    QCAttributedString text;
    text.appendString(QStringLiteral("one "), underlinedRed);
    text.appendString(QStringLiteral("two "), linked);
    text.appendString(QStringLiteral("three"), {});

    QCTextAttributes applied = categoriesColored(Qt::green);
    applied.shadow = QCShadow::shadowWithColor(Qt::black, QPointF(0, 1), 0);
    text.applyAttributesToFullRange(applied);

    // The expected first run is put together by hand: red gives way to green, the shadow is added,
    // and the underline stays because the applied attributes don't set one.
    QCTextAttributes first = underlinedRed;
    first.foregroundColor = QColor(Qt::green);
    first.shadow = applied.shadow;
    QCTextAttributes second = linked;
    // The expected second run goes through setAttributes, so this also checks that the merge over
    // a full range agrees with a merge of single attributes. The link survives it.
    second.setAttributes(applied);
    // Lengths 4, 4 and 5 put the starts at 0, 4 and 8. The third run had no attributes of its own,
    // so it ends up equal to the applied ones.
    const QList<QCAttributedString::Run> expected = {{0, 4, first}, {4, 4, second}, {8, 5, applied}};
    EXPECT_EQ(text.runs(), expected);

    // Runs made equal by the applied keys become one.
    QCAttributedString twoColours;
    twoColours.appendString(QStringLiteral("ab"), categoriesColored(Qt::red));
    twoColours.appendString(QStringLiteral("cd"), categoriesColored(Qt::blue));
    twoColours.applyAttributesToFullRange(categoriesColored(Qt::green));
    // Red "ab" and blue "cd" are both green afterwards, so {0, 2} and {2, 2} must join into {0,
    // 4}. Equal neighbours left apart would make two strings that look alike compare unequal.
    EXPECT_EQ(twoColours.runs(), (QList<QCAttributedString::Run> {{0, 4, categoriesColored(Qt::green)}}));

    // Nothing to apply, or nothing to apply it to.
    const QCAttributedString before = text;
    text.applyAttributesToFullRange({});
    EXPECT_EQ(text, before);
    QCAttributedString empty;
    empty.applyAttributesToFullRange(applied);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.runs().isEmpty());
    // Equality with a default-made string shows that attributes applied to empty text leave no
    // trace, in the base style either.
    EXPECT_EQ(empty, QCAttributedString());
}

TEST(AttributedStringLayout, HeightGrowsAsTheColumnNarrows)
{
    const QString sentence =
        QStringLiteral("A rather long sentence that has to wrap over several lines in a narrow column of text.");
    QCAttributedString text = QCAttributedString::attributedString(sentence, categoriesFont(12), Qt::black);
    double previous = 0.0;
    // The widths run from wide to narrow, so no height may be smaller than the one before. Equal
    // heights are allowed, since a narrower column need not add a line.
    for (const double width : {4000.0, 400.0, 200.0, 120.0, 60.0, 20.0}) {
        const double height = text.heightWhenConstrainedToWidth(width);
        EXPECT_GE(height, previous) << width;
        previous = height;
    }
    const double oneLine = text.heightWhenConstrainedToWidth(4000);
    EXPECT_GT(oneLine, 0.0);
    EXPECT_GT(text.heightWhenConstrainedToWidth(120), 2 * oneLine);

    // A larger font in a run of its own makes its lines taller.
    QCAttributedString mixed = text;
    QCTextAttributes big;
    big.font = categoriesFont(30);
    mixed.appendString(QStringLiteral(" END"), big);
    // The fonts are 30 and 12 pixels high, so the 10 pixels asked for leave room for differences
    // in line spacing.
    EXPECT_GT(mixed.heightWhenConstrainedToWidth(4000), oneLine + 10);

    // Line breaks start new lines, a CR LF pair only one.
    const QCAttributedString word = QCAttributedString::attributedString(QStringLiteral("a"), categoriesFont(12), Qt::black);
    const double line = word.heightWhenConstrainedToWidth(400);
    // The breaks are LF, CR, the CR LF pair and the Unicode paragraph separator. Each string must
    // measure two lines; a pair counted as two breaks would give three and miss the tolerance of 1
    // pixel.
    for (const QString &breaking : {QStringLiteral("a\nb"), QStringLiteral("a\rb"), QStringLiteral("a\r\nb"),
                                    QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b")}) {
        const QCAttributedString twoLines = QCAttributedString::attributedString(breaking, categoriesFont(12), Qt::black);
        EXPECT_NEAR(twoLines.heightWhenConstrainedToWidth(400), 2 * line, 1.0) << breaking.toStdString();
    }

    // Widths that are no widths give an answer, not a fault.
    EXPECT_EQ(text.heightWhenConstrainedToWidth(categoriesNaN), text.heightWhenConstrainedToWidth(0));
    EXPECT_EQ(text.heightWhenConstrainedToWidth(-5), text.heightWhenConstrainedToWidth(0));
    EXPECT_EQ(text.heightWhenConstrainedToWidth(std::numeric_limits<double>::infinity()), oneLine);
    EXPECT_EQ(QCAttributedString().heightWhenConstrainedToWidth(100), 0.0);
}

TEST(AttributedStringDrawing, RunsKeepTheirColoursUnderlinesAndShadows)
{
    // Empty text leaves only the base style behind, so the two appended runs are the first and
    // second of the string.
    QCAttributedString text = QCAttributedString::attributedString(QString(), categoriesFont(24), Qt::black);
    text.appendString(QStringLiteral("MMM"), categoriesColored(Qt::red));
    text.appendString(QStringLiteral("MMM"), categoriesColored(Qt::blue));
    // The width of one "MMM" on its own gives the column where red should change to blue. The
    // doubled width is compared with a tolerance because text widths need not add up exactly.
    const double split = QCAttributedString::attributedString(QStringLiteral("MMM"), categoriesFont(24), Qt::black).size().width();
    EXPECT_NEAR(text.size().width(), 2 * split, 2.0);

    QImage image = categoriesCanvas(200, 40);
    {
        // The inner scope ends the painter before the image is read. The other drawing blocks do
        // the same.
        QPainter painter(&image);
        text.drawInRect(&painter, QRectF(0, 0, 200, 40));
    }
    // The bands leave out the two columns at the border, where edge pixels of both runs may meet.
    // With split at 60, red is counted in columns 0 to 58 and blue from 61 on.
    EXPECT_GT(categoriesCount(image, 0, int(split) - 1, categoriesRed), 30);
    EXPECT_EQ(categoriesCount(image, 0, int(split) - 1, categoriesBlue), 0);
    EXPECT_GT(categoriesCount(image, int(split) + 1, 200, categoriesBlue), 30);
    EXPECT_EQ(categoriesCount(image, int(split) + 1, 200, categoriesRed), 0);

    // A single underline in its own colour, under that run only.
    QCAttributedString underlined;
    underlined.font = categoriesFont(24);
    QCTextAttributes line = categoriesColored(Qt::red);
    line.underlineStyle = QCTextAttributes::UnderlineStyleSingle;
    line.underlineColor = QColor(Qt::green);
    // Transparent underscores take up room without leaving ink, so ink found in their band could
    // only be an underline reaching over from the next run.
    underlined.appendString(QStringLiteral("___"), categoriesColored(Qt::transparent));
    // Spaces have no ink of their own, so green pixels here can come from the underline alone. The
    // run's text colour is red, which shows that the underline colour takes precedence.
    underlined.appendString(QStringLiteral("   "), line);
    QImage lineImage = categoriesCanvas(200, 40);
    {
        QPainter painter(&lineImage);
        underlined.drawInRect(&painter, QRectF(0, 0, 200, 40));
    }
    // This width spans both runs. Its middle divides them only roughly, so the bands below keep 2
    // pixels away from it.
    const double blanks = underlined.size().width();
    EXPECT_GT(categoriesCount(lineImage, int(blanks / 2) + 2, int(blanks) - 2, categoriesGreen), 5) << "the blanks are underlined";
    EXPECT_EQ(categoriesCount(lineImage, 0, int(blanks / 2) - 2, categoriesInked), 0) << "the first run has no underline";

    // The shadow of a run is drawn at its offset, the other run casts none.
    QCAttributedString shaded;
    shaded.font = categoriesFont(24);
    // With transparent glyphs the shadow is the only thing left to see. Offset and blur of 0 keep
    // it exactly where the letters would be, so it can't spill into the second run.
    QCTextAttributes withShadow = categoriesColored(Qt::transparent);
    withShadow.shadow = QCShadow::shadowWithColor(Qt::blue, QPointF(0, 0), 0);
    shaded.appendString(QStringLiteral("MMM"), withShadow);
    shaded.appendString(QStringLiteral("MMM"), categoriesColored(Qt::transparent));
    QImage shadowImage = categoriesCanvas(200, 40);
    {
        QPainter painter(&shadowImage);
        shaded.drawInRect(&painter, QRectF(0, 0, 200, 40));
    }
    EXPECT_GT(categoriesCount(shadowImage, 0, int(split) - 1, categoriesBlue), 30);
    EXPECT_EQ(categoriesCount(shadowImage, int(split) + 1, 200, categoriesInked), 0);
}

TEST(AttributedStringDrawing, TooLongRunsAreElidedOrClippedWithinTheRect)
{
    QCAttributedString text = QCAttributedString::attributedString(QString(), categoriesFont(20), Qt::black);
    text.appendString(QStringLiteral("Quarterly "), categoriesColored(Qt::red));
    text.appendString(QStringLiteral("report of the year"), categoriesColored(Qt::blue));
    // The rect below is 90 wide. Unless the text is clearly wider, nothing would be elided and the
    // table would prove nothing.
    ASSERT_GT(text.size().width(), 150.0);

    // Eliding at the right keeps the red start, at the left the blue end, in the middle a piece of
    // both. ElideNone cuts the text at the rect's edge, which leaves the start.
    const struct {
        Qt::TextElideMode mode;
        bool redShown, blueShown;
    } cases[] = {
        {Qt::ElideRight, true, false},
        {Qt::ElideLeft, false, true},
        {Qt::ElideMiddle, true, true},
        {Qt::ElideNone, true, false},
    };
    for (const auto &c : cases) {
        QCAttributedString shown = text;
        shown.elideMode = c.mode;
        QImage image = categoriesCanvas(300, 40);
        {
            QPainter painter(&image);
            // The rect covers x from 10 to 100, so columns 0 to 9 and those from 101 on must stay
            // blank. Column 100 is left unchecked, as an edge pixel may fall there.
            shown.drawInRect(&painter, QRectF(10, 0, 90, 40));
        }
        EXPECT_EQ(categoriesCount(image, 0, 10, categoriesInked), 0) << c.mode;
        EXPECT_EQ(categoriesCount(image, 101, 300, categoriesInked), 0) << c.mode << ": nothing past the rect";
        EXPECT_EQ(categoriesCount(image, 10, 101, categoriesRed) > 0, c.redShown) << c.mode;
        EXPECT_EQ(categoriesCount(image, 10, 101, categoriesBlue) > 0, c.blueShown) << c.mode;
    }

    // A run's own paragraph style rules: centred in the rect.
    QCTextAttributes::ParagraphStyle centred;
    centred.alignment = Qt::AlignHCenter;
    const QCAttributedString word =
        QCAttributedString::enhancedString(QStringLiteral("II"), std::nullopt, categoriesFont(20), QColor(Qt::red), centred, false);
    QImage image = categoriesCanvas(200, 40);
    {
        QPainter painter(&image);
        word.drawInRect(&painter, QRectF(0, 0, 200, 40));
    }
    // The rect's centre is at 100, so the narrow word must fall wholly within columns 80 to 119.
    // Left or right alignment would put ink into one of the outer bands.
    EXPECT_EQ(categoriesCount(image, 0, 80, categoriesInked), 0);
    EXPECT_EQ(categoriesCount(image, 120, 200, categoriesInked), 0);
    EXPECT_GT(categoriesCount(image, 80, 120, categoriesRed), 10);
}

// Bad numbers are replaced, not passed on: a negative or NaN blur becomes 0. A NaN offset is
// mended for each coordinate on its own, so (NaN, 2) becomes (0, 2) and keeps its good half.
TEST(ShadowBuilder, KeepsItsValuesAndRefusesNoNumbers)
{
    const struct {
        QPointF offset;
        double blur;
        QPointF expectedOffset;
        double expectedBlur;
    } cases[] = {
        {QPointF(0, 1), 0.0, QPointF(0, 1), 0.0},
        {QPointF(-2, 3), 2.5, QPointF(-2, 3), 2.5},
        {QPointF(1, 1), -4.0, QPointF(1, 1), 0.0},
        {QPointF(1, 1), categoriesNaN, QPointF(1, 1), 0.0},
        {QPointF(categoriesNaN, 2), 1.0, QPointF(0, 2), 1.0},
    };
    for (const auto &c : cases) {
        const QCShadow shadow = QCShadow::shadowWithColor(Qt::darkGray, c.offset, c.blur);
        EXPECT_EQ(shadow.color, QColor(Qt::darkGray));
        EXPECT_EQ(shadow.offset, c.expectedOffset);
        EXPECT_EQ(shadow.blurRadius, c.expectedBlur);
    }
}

TEST(MenuExtensions, ShowsTheMenuWhereThePointerIs)
{
    QWidget view;
    view.setGeometry(50, 50, 300, 200);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.isVisible(); }));

    QCursor::setPos(view.screen(), QPoint(120, 110));
    // The position is read back instead of reusing (120, 110), because a platform may not move the
    // pointer exactly as asked.
    const QPoint pointer = QCursor::pos(view.screen());
    // The second pass gives no object. The menu must open at the pointer all the same, so its
    // place can't depend on the object.
    for (QObject *object : {static_cast<QObject *>(&view), static_cast<QObject *>(nullptr)}) {
        QMenu menu;
        menu.addAction(QStringLiteral("Open"));
        // The call has to return while the menu is open. If it blocked until the menu closed, the
        // check for visibility would come too late.
        QCMenuExtensions::showMenuForCurrentEvent(&menu, object);
        ASSERT_TRUE(spinUntil([&] { return menu.isVisible(); }));
        EXPECT_EQ(menu.pos(), pointer);
        menu.close();
    }
    // Without a menu there is nothing to show; the check is simply that the call returns.
    QCMenuExtensions::showMenuForCurrentEvent(nullptr, &view);
}

// The observer gets a valid index only while exactly one row is selected. With several rows, or
// after a reset, it gets an invalid one.
TEST(ItemSelection, ObserversHearThePrimarySelectionChange)
{
    QStandardItemModel model(3, 2);
    QItemSelectionModel selection(&model);
    // Declared before the context, so it is destroyed after it. The callback writes to this list
    // by reference and needs it alive as long as it can be called.
    QList<QModelIndex> heard;
    // Held by a unique_ptr so that the test can end the context's life at a chosen point while the
    // selection model lives on.
    auto context = std::make_unique<QObject>();
    QCItemSelectionExtensions::observePrimarySelection(&selection, context.get(),
                                                       [&](const QModelIndex &index) { heard.append(index); });

    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Exactly one entry: registering the observer reported nothing by itself, and selecting the
    // two cells of a row counts as one change.
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.last(), model.index(1, 0));

    // Select without Clear adds to the selection, so rows 1 and 2 are now both selected.
    selection.select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(heard.size(), 2);
    EXPECT_FALSE(heard.last().isValid()) << "two selected: no primary selection";

    selection.select(model.index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    ASSERT_EQ(heard.size(), 3);
    // With row 1 taken out, row 2 is the only one left and becomes primary, although it was not
    // the row touched by this call.
    EXPECT_EQ(heard.last(), model.index(2, 0));

    model.clear(); // a reset
    // A reset of the model must reach the observer too, and only once. Otherwise it would go on
    // using an index of a row that is gone.
    ASSERT_EQ(heard.size(), 4);
    EXPECT_FALSE(heard.last().isValid());

    context.reset();
    model.setRowCount(2);
    selection.select(model.index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(heard.size(), 4) << "nobody hears once the context is gone";

    // Nothing to observe, or nobody to tell: no fault.
    QObject other;
    QCItemSelectionExtensions::observePrimarySelection(nullptr, &other, [](const QModelIndex &) {});
    QCItemSelectionExtensions::observePrimarySelection(&selection, &other, {});
    selection.clearSelection();
}

TEST(WidgetExtensions, PicturesOfAViewShowItAndItsChildren)
{
    QWidget view;
    view.resize(40, 30);
    view.setAutoFillBackground(true);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::red);
    view.setPalette(palette);
    auto *child = new QWidget(&view);
    child->setGeometry(10, 10, 10, 10);
    // A child widget doesn't paint its own background unless asked to. Without this the blue
    // square would be missing from the picture.
    child->setAutoFillBackground(true);
    // The palette is a copy, so changing it for the child leaves the view red.
    palette.setColor(QPalette::Window, Qt::blue);
    child->setPalette(palette);

    // Never shown, and shown.
    for (const bool show : {false, true}) {
        if (show) {
            view.show();
            ASSERT_TRUE(spinUntil([&] { return view.isVisible(); }));
        }
        const QImage image = QCWidgetExtensions::bitmapImageRep(&view);
        const double ratio = image.devicePixelRatio();
        // The image is measured in device pixels: at a ratio of 2 it is 80 by 60, and the samples
        // below move from (2, 2) and (15, 15) to (4, 4) and (30, 30). The child covers 10 to 19 in
        // both directions, so only the second sample falls on it.
        ASSERT_EQ(image.size(), QSize(qRound(40 * ratio), qRound(30 * ratio))) << show;
        EXPECT_TRUE(categoriesRed(image.pixel(qRound(2 * ratio), qRound(2 * ratio)))) << show;
        EXPECT_TRUE(categoriesBlue(image.pixel(qRound(15 * ratio), qRound(15 * ratio)))) << show;
        const QPixmap pixmap = QCWidgetExtensions::NSImage(&view);
        // Here the ratio is divided out again, so the size is 40 by 30 on any screen.
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(40, 30)) << show;
    }

    EXPECT_TRUE(QCWidgetExtensions::bitmapImageRep(nullptr).isNull());
    EXPECT_TRUE(QCWidgetExtensions::NSImage(nullptr).isNull());
    QWidget empty;
    empty.resize(0, 10);
    // A view without width has no pixels to show, so it gives a null image just like a missing
    // view.
    EXPECT_TRUE(QCWidgetExtensions::bitmapImageRep(&empty).isNull());
}

TEST(WidgetExtensions, AddSubviewAndFitRefusesNoViewWithAClearLine)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The path must be set before the call under test, so that its message lands in this file,
    // where the check below reads it.
    QCLogger::sharedLogger().setLogFilePath(folder.filePath(QStringLiteral("test.log")));
    QWidget parent;
    parent.resize(50, 50);
    EXPECT_FALSE(QCWidgetExtensions::addSubviewAndFit(&parent, nullptr));
    EXPECT_TRUE(QCLogger::sharedLogger().logContents().contains(QStringLiteral("Invalid parameter not satisfying: aView")));
    // The refused call must leave the parent as it was, without a child.
    EXPECT_EQ(QCWidgetExtensions::firstSubview(&parent), nullptr);
}

TEST(PainterPaths, GradientFillOfAPathCoversItsBoundsUnclipped)
{
    // The triangle's bounds are 20 wide and 100 high, and its slanted side runs from (0, 0) to
    // (20, 100). Near the top it is almost without width, so a fill clipped to the path would
    // leave (18, 0) blank.
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(20, 100);
    triangle.lineTo(0, 100);
    triangle.closeSubpath();
    QImage image = categoriesCanvas(40, 100);
    {
        QPainter painter(&image);
        QCPainterPathExtensions::linearGradientFillFromColor(&painter, triangle, Qt::red, Qt::blue);
    }
    // The gradient runs upwards, from the first colour at y = 100 to the second at y = 0. Rows 99
    // and 0 lie half a pixel from the ends, so the colours are nearly pure and 240 leaves some
    // margin.
    EXPECT_GT(qRed(image.pixel(18, 99)), 240) << "start colour at the bottom";
    EXPECT_GT(qBlue(image.pixel(18, 0)), 240) << "end colour at the top, outside the triangle too";
    EXPECT_EQ(qAlpha(image.pixel(30, 50)), 0) << "nothing past the path's bounds";
}
