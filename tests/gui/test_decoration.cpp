// The decoration widgets on the offscreen platform: the gradient strip's bands and buffer, the shadowed
// label's shadow, size and mnemonic.
#include "decoration/GradientStrip.h"
#include "decoration/ShadowLabel.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

// Lets gtest print QColor and QPoint as readable values in failure messages; both types live in
// the global namespace, so argument-dependent lookup finds these overloads.
static void PrintTo(const QColor &color, std::ostream *os) {
    *os << "rgb(" << color.red() << ", " << color.green() << ", " << color.blue() << ')';
}
static void PrintTo(const QPoint &point, std::ostream *os) {
    *os << '(' << point.x() << ", " << point.y() << ')';
}

namespace {

// ---------------------------------------------------------------------------------------------------------------
// GradientStrip

using Style = GradientStrip::Style;

TEST(GradientStripTest, SettingsSeparatorBandsRoundHalfToEven) {
    // 215 x 3, 100 steps, green to white: bands 2.15 px wide, channel steps 2.55 / 1.27 / 2.55.
    const QImage image = drawGradient(Style::Horizontal, QColor(0, 128, 0), Qt::white, 100, QSize(215, 3));
    ASSERT_EQ(image.size(), QSize(215, 3));
    // Each entry is a column and the colour every row of it must have.
    const struct {
        int x;
        QColor color;
    } columns[] = {
        {0, QColor(0, 128, 0)},
        {1, QColor(0, 128, 0)}, // band 0 covers x 0 and 1
        {2, QColor(3, 129, 3)}, // band 1 starts at round(2.15)
        // band 30 starts at 64.5 and its red is 76.5: both round to the even neighbour, not up
        {63, QColor(74, 165, 74)},
        {64, QColor(76, 166, 76)},
        {66, QColor(76, 166, 76)},
        {105, QColor(125, 190, 125)},
        {107, QColor(125, 190, 125)}, // band 49: 105.35 .. 107.5, three columns
        // band 50 starts at 107.5, rounded to 108; its red 50 x 2.55 is 127.4999... in doubles, its green
        // 63.5 + 128 rounds to the even 192
        {108, QColor(127, 192, 127)},
        {109, QColor(127, 192, 127)},
        {213, QColor(252, 254, 252)},
        {214, QColor(252, 254, 252)}, // band 99, the last one visible
    };
    // Horizontal bands run the full height, so all three rows of a column must match.
    for (const auto &column : columns)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(image.pixelColor(column.x, y), column.color) << column.x << "," << y;
}

// 50 px in 100 steps: pixel x falls in band 2x, and each band adds 1 to green and 2.5 to blue, so
// x 10 gives rgb(0, 20, 50).
TEST(GradientStripTest, NarrowerThanItsStepsGivesEveryPixelItsOwnBand) {
    const QImage image = drawGradient(Style::Horizontal, Qt::black, QColor(0, 100, 250), 100, QSize(50, 2));
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(image.pixelColor(x, 1), QColor(0, 2 * x, 5 * x)) << x;
}

TEST(GradientStripTest, VerticalBandsRunDownTheHeight) {
    // 40 px in 4 steps makes bands 10 px tall with red rising by 200 / 4 = 50, so y 25 is band 2
    // at red 100.
    const QImage image = drawGradient(Style::Vertical, Qt::black, QColor(200, 0, 0), 4, QSize(3, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.pixelColor(x, y), QColor(50 * (y / 10), 0, 0)) << x << "," << y;
}

TEST(GradientStripTest, ShapesShrinkTowardsTheCentre) {
    // 40 x 40 in 4 steps: each step is inset by 5 more pixels and 50 redder.
    for (Style style : {Style::Ellipse, Style::Pyramid, Style::Mount}) {
        const QImage image = drawGradient(style, Qt::black, QColor(200, 0, 0), 4, QSize(40, 40));
        // The corner lies outside every inset, so it keeps the start colour.
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black)) << int(style);
        // The centre is in the last step, band 3 at red 150; the end colour itself is never
        // reached.
        EXPECT_EQ(image.pixelColor(20, 20), QColor(150, 0, 0)) << int(style);
        // x 12 lies two insets in, band 2 at red 100, for all three shapes.
        EXPECT_EQ(image.pixelColor(12, 20), QColor(100, 0, 0)) << int(style);
    }
    const QImage pyramid = drawGradient(Style::Pyramid, Qt::black, QColor(200, 0, 0), 4, QSize(40, 40));
    for (int x = 0; x < 40; ++x) {
        // The distance to the nearer edge, capped at 15 where the last inset starts, divided by 5;
        // for example x 30 gives min(30, 9, 15) / 5 = 1, so red 50.
        const int ring = std::min({x, 39 - x, 15}) / 5; // along the middle row
        EXPECT_EQ(pyramid.pixelColor(x, 20), QColor(50 * ring, 0, 0)) << x;
    }
}

TEST(GradientStripTest, FilledAndEmptySizes) {
    // The filled style paints the start colour only, whatever the steps and end colour.
    const QImage filled = drawGradient(Style::Filled, QColor(10, 20, 30), Qt::white, 100, QSize(7, 2));
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(filled.pixelColor(x, 1), QColor(10, 20, 30));
    // A zero width or height gives a null image rather than an empty one.
    EXPECT_TRUE(drawGradient(Style::Horizontal, Qt::black, Qt::white, 100, QSize(0, 3)).isNull());
    EXPECT_TRUE(drawGradient(Style::Vertical, Qt::black, Qt::white, 100, QSize(5, 0)).isNull());
    // No steps at all still draws one band.
    EXPECT_EQ(drawGradient(Style::Horizontal, QColor(9, 9, 9), Qt::white, 0, QSize(5, 1)).pixelColor(4, 0),
              QColor(9, 9, 9));
}

// The strip paints from a cached buffer and reports each rebuild through bufferRedrawn.
TEST(GradientStripTest, RedrawsItsBufferOnlyWhenSizeOrAPropertyChanges) {
    GradientStrip strip;
    EXPECT_EQ(strip.gradientStyle(), Style::Horizontal);
    EXPECT_EQ(strip.steps(), 100);
    EXPECT_EQ(strip.startColor(), QColor(0, 0, 255));
    EXPECT_EQ(strip.endColor(), QColor(0, 0, 0));

    int redraws = 0;
    QObject::connect(&strip, &GradientStrip::bufferRedrawn, [&redraws] { ++redraws; });
    strip.resize(215, 3);
    // Two grabs paint twice but rebuild once, since the size has not changed between them.
    strip.grab();
    strip.grab();
    EXPECT_EQ(redraws, 1);

    // Each setter is given the value it already has, so none of them marks the buffer stale.
    strip.setEndColor(QColor(0, 0, 0));
    strip.setStartColor(QColor(0, 0, 255));
    strip.setSteps(100);
    strip.setGradientStyle(Style::Horizontal);
    strip.grab();
    EXPECT_EQ(redraws, 1);

    strip.setEndColor(Qt::white);
    EXPECT_EQ(redraws, 1); // not before it is painted
    const QImage image = strip.grab().toImage();
    EXPECT_EQ(redraws, 2);
    // Band 99 with the end now white: red and green are 99 x 2.55 = 252.45, rounded to 252, and
    // blue stays 255.
    EXPECT_EQ(image.pixelColor(214, 0), QColor(252, 252, 255));

    // A new size marks the buffer stale just as a property change does.
    strip.resize(100, 3);
    strip.grab();
    EXPECT_EQ(redraws, 3);
}

// The bufferRedrawn painter draws on the buffer itself, so what it draws shows in every later
// paint.
TEST(GradientStripTest, WhatIsDrawnOnTheRedrawnBufferIsShown) {
    GradientStrip strip;
    strip.resize(20, 3);
    QObject::connect(&strip, &GradientStrip::bufferRedrawn,
                     [](QPainter *painter) { painter->fillRect(0, 0, 1, 1, Qt::yellow); });
    const QImage image = strip.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::yellow));
    // The pixel just below the yellow one keeps the start blue.
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
}

// ---------------------------------------------------------------------------------------------------------------
// ShadowLabel

const QColor kText(0, 0, 0), kShadow(255, 0, 0), kBackground(255, 255, 255), kDisabledText(0, 0, 128);

// Each colour in the palette is distinct and antialiasing is off, so every pixel is exactly the
// text, the shadow or the background.
class ShadowLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont font("DejaVu Sans");
        font.setPixelSize(20);
        font.setStyleStrategy(QFont::NoAntialias); // every pixel is the text, the shadow or the background
        label.setFont(font);
        QPalette palette = label.palette();
        palette.setColor(QPalette::Window, kBackground);
        palette.setColor(QPalette::WindowText, kText);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, kDisabledText);
        palette.setColor(QPalette::Light, kShadow);
        label.setPalette(palette);
    }

    // Grabbing renders the label through its paint event into an image.
    QImage draw() { return label.grab().toImage(); }

    // TextShowMnemonic hides a single ampersand and shows a doubled one as one, which is how the
    // expected sizes are built.
    QSize measure(const QString &text) const {
        return label.fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::TextShowMnemonic, text).size();
    }

    ShadowLabel label;
};

// Pixels of one colour.
QList<QPoint> pixelsOf(const QImage &image, const QColor &color) {
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                points.append(QPoint(x, y));
    return points;
}

// The shadow shows exactly where the text moved by `offset` lies and the text itself does not.
void expectShadowAt(const QImage &image, const QColor &textColor, QPoint offset) {
    const QList<QPoint> text = pixelsOf(image, textColor);
    ASSERT_FALSE(text.isEmpty());
    QList<QPoint> expected;
    for (const QPoint &p : text) {
        const QPoint shadow = p + offset;
        // A shadow pixel under the text is painted over by it and one outside the image is cut
        // off, so neither is expected.
        if (!text.contains(shadow) && image.rect().contains(shadow))
            expected.append(shadow);
    }
    auto shadow = pixelsOf(image, kShadow);
    // Sorted into the same row-major order pixelsOf returns, so the two lists compare directly.
    std::sort(expected.begin(), expected.end(),
              [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
    EXPECT_FALSE(shadow.isEmpty());
    EXPECT_EQ(shadow, expected);
}

TEST_F(ShadowLabelTest, Defaults) {
    ShadowLabel fresh;
    EXPECT_EQ(fresh.size(), QSize(65, 17));
    EXPECT_TRUE(fresh.autoSize());
    EXPECT_TRUE(fresh.showMnemonic());
    EXPECT_FALSE(fresh.isTransparent());
    EXPECT_EQ(fresh.shadowSize(), 1);
    EXPECT_EQ(fresh.shadowPosition(), ShadowLabel::ShadowPosition::LeftTop);
    // The fixture's label, not the fresh one, has the red Light set in its palette.
    EXPECT_EQ(label.shadowColor(), kShadow); // the palette's Light until set
}

TEST_F(ShadowLabelTest, DrawsTheShadowUnderTheTextAtItsOffset) {
    using Position = ShadowLabel::ShadowPosition;
    label.setAutoSize(false);
    label.setGeometry(0, 0, 80, 40);
    label.setText("Hg");
    // Size 0 first, to record where the text alone lies.
    label.setShadowSize(0);
    const QList<QPoint> unshadowed = pixelsOf(draw(), kText);
    ASSERT_FALSE(unshadowed.isEmpty());

    label.setShadowSize(2);
    const struct {
        Position position;
        QPoint offset;
    } cases[] = {{Position::LeftTop, {-2, -2}},
                 {Position::LeftBottom, {-2, 2}},
                 {Position::RightBottom, {2, 2}},
                 {Position::RightTop, {2, -2}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.position));
        label.setShadowPosition(c.position);
        const QImage image = draw();
        // Only the shadow moves with the position; its offset is the shadow size along both axes.
        EXPECT_EQ(pixelsOf(image, kText), unshadowed); // the text stays where it was
        expectShadowAt(image, kText, c.offset);
    }

    // An explicit shadow colour replaces the palette's Light.
    label.setShadowColor(Qt::blue);
    EXPECT_TRUE(pixelsOf(draw(), kShadow).isEmpty());
    EXPECT_FALSE(pixelsOf(draw(), QColor(Qt::blue)).isEmpty());
}

TEST_F(ShadowLabelTest, WithoutShadowSizeOnlyADisabledLabelHasAShadow) {
    label.setAutoSize(false);
    label.setGeometry(0, 0, 80, 40);
    label.setText("Hg");
    label.setShadowSize(0);
    label.setShadowColor(Qt::blue); // a disabled label ignores it
    const QImage enabled = draw();
    EXPECT_TRUE(pixelsOf(enabled, QColor(Qt::blue)).isEmpty());
    EXPECT_TRUE(pixelsOf(enabled, kShadow).isEmpty());

    // Disabled, the text takes the disabled colour and a shadow in the palette's Light appears one
    // pixel down and right, though the size is 0.
    label.setEnabled(false);
    const QImage disabled = draw();
    EXPECT_TRUE(pixelsOf(disabled, kText).isEmpty());
    expectShadowAt(disabled, kDisabledText, {1, 1});
}

TEST_F(ShadowLabelTest, TransparentLeavesTheBackgroundAlone) {
    label.setAutoSize(false);
    label.setGeometry(0, 0, 80, 40);
    label.setText("Hg");
    // Not transparent, the label fills its own background.
    EXPECT_EQ(draw().pixelColor(79, 39), kBackground);
    label.setTransparent(true);
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::green);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    parent.resize(80, 40);
    // Parented, the parent's grab paints the label over the parent's green fill.
    label.setParent(&parent);
    const QImage image = parent.grab().toImage();
    // The label is a fixture member; left as a child, the local parent's destructor would delete
    // it.
    label.setParent(nullptr);
    EXPECT_EQ(image.pixelColor(79, 39), QColor(Qt::green));
    EXPECT_FALSE(pixelsOf(image, kText).isEmpty());
}

// Each case gives the text set, the string whose measured size is expected, and the shadow set.
TEST_F(ShadowLabelTest, AutoSizeTakesTheTextWithItsShadowAndAPixelAround) {
    using Position = ShadowLabel::ShadowPosition;
    const struct {
        QString text;
        bool showMnemonic;
        QString measured;
        quint8 shadowSize;
        Position position;
    } cases[] = {
        {"Capture Options", true, "Capture Options", 1, Position::LeftTop},
        {"Capture Options", true, "Capture Options", 3, Position::RightBottom},
        {"Capture Options", true, "Capture Options", 0, Position::RightTop},
        {"&Naming", true, "Naming", 2, Position::LeftBottom},
        {"&Naming", false, "&&Naming", 1, Position::LeftTop},
        {"", true, " ", 1, Position::LeftTop},
        {"&", true, " ", 1, Position::LeftTop},
        {"&", false, "&&", 1, Position::LeftTop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.showMnemonic ? " with mnemonic" : ""));
        // Other text first, so the setText below is always a change even when two cases share a
        // text.
        label.setText("something else");
        label.setShowMnemonic(c.showMnemonic);
        label.setShadowSize(c.shadowSize);
        label.setShadowPosition(c.position);
        label.setText(c.text);
        const QSize text = measure(c.measured);
        // The size is the measured text plus the shadow, plus one pixel on each side; with shadow
        // 3 that adds 5 to both.
        EXPECT_EQ(label.size(), QSize(text.width() + c.shadowSize + 2, text.height() + c.shadowSize + 2));
        EXPECT_EQ(label.sizeHint(), label.size());
    }

    label.setLeftMargin(4);
    label.setRightMargin(6);
    // The last case left "&" without mnemonic and shadow 1; the margins add 4 + 6 = 10 to the
    // width.
    EXPECT_EQ(label.width(), measure("&&").width() + 1 + 2 + 10);

    // A bigger font grows the label; switched off, the label keeps its size.
    QFont font = label.font();
    font.setPixelSize(40);
    label.setFont(font);
    // A larger font resizes an auto-sized label at once, with no new text.
    EXPECT_EQ(label.height(), measure("&&").height() + 1 + 2);
    const QSize grown = label.size();
    // With auto-size off, new text leaves the size as it is.
    label.setAutoSize(false);
    label.setText("A much longer text than before");
    EXPECT_EQ(label.size(), grown);
}

TEST_F(ShadowLabelTest, AutoSizeKeepsTheRightEdgeOfARightAlignedLabel) {
    QWidget window;
    label.setParent(&window);
    label.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The right edge is 200 + 65 = 265.
    label.setGeometry(200, 10, 65, 17);
    label.setText("Import 2.x settings/history");
    // Growing, the label keeps its right edge and top and moves its left edge.
    EXPECT_EQ(label.x() + label.width(), 265);
    EXPECT_EQ(label.y(), 10);
    EXPECT_GT(label.width(), 65);

    label.setAlignment(Qt::AlignLeft);
    label.setText("x");
    // With left alignment the label shrinks towards its left edge, which stays where growth left
    // it: 265 minus the old text's width, minus 1 for the shadow and 2 for the border.
    EXPECT_EQ(label.x(), 265 - measure("Import 2.x settings/history").width() - 3);
    label.setParent(nullptr);
}

TEST_F(ShadowLabelTest, VerticalAlignmentMovesTheTextToTheBottomOrTheMiddle) {
    label.setAutoSize(false);
    label.setGeometry(0, 0, 80, 61);
    label.setText("Hg");
    label.setShadowPosition(ShadowLabel::ShadowPosition::RightBottom);
    label.setShadowSize(2);
    // The first text pixel with the default top alignment.
    const int top = pixelsOf(draw(), kText).first().y();
    // The measured text with its shadow reaches from y 1 to 1 + height + 2.
    const int space = 61 - (1 + measure("Hg").height() + 2);
    label.setAlignment(Qt::AlignBottom);
    // Bottom alignment moves the text down by all the free space, centring by half of it, rounded
    // down.
    EXPECT_EQ(pixelsOf(draw(), kText).first().y(), top + space);
    label.setAlignment(Qt::AlignVCenter);
    EXPECT_EQ(pixelsOf(draw(), kText).first().y(), top + space / 2);
}

// A shown, active window for the mnemonic and the focus frame.
class ShadowLabelWindowTest : public ShadowLabelTest {
protected:
    // The label and two edits sit in a shown, active window, and focus starts on the other edit so
    // any move to the buddy shows.
    void SetUp() override {
        ShadowLabelTest::SetUp();
        auto *layout = new QVBoxLayout(&window);
        label.setParent(&window);
        layout->addWidget(&label);
        layout->addWidget(otherEdit);
        layout->addWidget(buddyEdit);
        label.setBuddy(buddyEdit);
        window.show();
        window.activateWindow();
        // Key clicks and focus changes only take effect in an active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        otherEdit->setFocus();
        ASSERT_TRUE(otherEdit->hasFocus());
    }
    // The label is a fixture member, not owned by the window, so it is detached before the window
    // deletes its children.
    void TearDown() override { label.setParent(nullptr); }

    QWidget window;
    // Children of window, so the window deletes both edits.
    QLineEdit *otherEdit = new QLineEdit(&window);
    QLineEdit *buddyEdit = new QLineEdit(&window);
};

TEST_F(ShadowLabelWindowTest, MnemonicMovesTheFocusToTheBuddyWhenItCanTakeIt) {
    label.setText("&Naming");
    // With the mnemonic not shown, Alt+N moves nothing.
    label.setShowMnemonic(false);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(otherEdit->hasFocus());

    label.setShowMnemonic(true);
    // A disabled buddy cannot take the focus, so the mnemonic leaves it where it was.
    buddyEdit->setEnabled(false);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(otherEdit->hasFocus());

    buddyEdit->setEnabled(true);
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(buddyEdit->hasFocus());

    // The new text replaces the mnemonic: N no longer moves the focus and P does.
    label.setText("&Pattern");
    otherEdit->setFocus();
    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(otherEdit->hasFocus());
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(buddyEdit->hasFocus());
}

TEST_F(ShadowLabelWindowTest, FocusFrameOnlyWhileTheBuddyHasTheFocus) {
    label.setText("Naming");
    const QImage unfocused = draw();
    buddyEdit->setFocus();
    // The buddy has the focus, but no focus frame was asked for.
    EXPECT_EQ(draw(), unfocused); // not asked for

    label.setShowFocus(true);
    EXPECT_NE(draw(), unfocused);
    otherEdit->setFocus();
    // The frame goes once the buddy loses the focus.
    EXPECT_EQ(draw(), unfocused);
}

TEST_F(ShadowLabelWindowTest, MouseEnteredAndLeft) {
    int entered = 0, left = 0;
    QObject::connect(&label, &ShadowLabel::mouseEntered, [&entered] { ++entered; });
    QObject::connect(&label, &ShadowLabel::mouseLeft, [&left] { ++left; });
    const QPointF inside(2, 2);
    // The enter event carries the point in label, window and global coordinates.
    QEnterEvent enter(inside, label.mapTo(&window, inside), label.mapToGlobal(inside));
    QEvent leave(QEvent::Leave);

    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(entered, 1);
    QTest::mousePress(&label, Qt::LeftButton, {}, inside.toPoint());
    QApplication::sendEvent(&label, &leave);
    // While the left button is held on the label, leaving is not reported.
    EXPECT_EQ(left, 0); // the left button is held on the label
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(-30, 2));
    QApplication::sendEvent(&label, &leave);
    // After the release outside the label, the next leave is reported.
    EXPECT_EQ(left, 1);

    label.setEnabled(false);
    QApplication::sendEvent(&label, &enter);
    // A disabled label does not report the mouse entering.
    EXPECT_EQ(entered, 1);
    label.setEnabled(true);

    window.hide();
    // With no active window left, entering is not reported either.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }));
    QApplication::sendEvent(&label, &enter);
    EXPECT_EQ(entered, 1);
}

TEST_F(ShadowLabelWindowTest, ClickedWhenTheLeftButtonIsReleasedOverTheLabel) {
    label.setText("Import 2.x settings/history");
    int clicks = 0;
    QObject::connect(&label, &ShadowLabel::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 3));
    // A left press and release over the label counts as one click.
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(3, 3));
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(-20, 3));
    // A right click and a left release outside the label add no clicks.
    EXPECT_EQ(clicks, 1);
}

} // namespace
