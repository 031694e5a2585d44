// The area the capture overlay covers for layouts of several monitors, and the darkening of the frozen
// desktop, and the wait for a settled screen.
#include "QtPrinters.h"
#include "capture/ScreenLayout.h"
#include "capture/ScreenSettle.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

inline void PrintTo(const QRect &r, std::ostream *os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

class FixedLayout : public ScreenLayout {
public:
    explicit FixedLayout(QList<Monitor> monitors) : m_monitors(std::move(monitors)) {}
    QList<Monitor> monitors() const override { return m_monitors; }

private:
    QList<Monitor> m_monitors;
};

struct OverlayCase {
    const char *name;
    QList<Monitor> monitors;
    QRect desktop; // all monitors
    QRect primary; // "Use only Primary Monitor"
};

TEST(OverlayRect, CoversTheDesktopOrThePrimaryMonitor) {
    const OverlayCase cases[] = {
        {"one monitor", {{QRect(0, 0, 1920, 1080), true}}, QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)},
        {"second monitor left of the primary",
         {{QRect(0, 0, 1920, 1080), true}, {QRect(-1280, 0, 1280, 1024), false}},
         QRect(-1280, 0, 3200, 1080),
         QRect(0, 0, 1920, 1080)},
        {"second monitor above and right of the primary, primary listed last",
         {{QRect(1000, -900, 1600, 900), false}, {QRect(0, 0, 1920, 1080), true}},
         QRect(0, -900, 2600, 1980),
         QRect(0, 0, 1920, 1080)},
        {"primary not at the origin, monitors of different sizes",
         {{QRect(0, 0, 1280, 1024), false}, {QRect(1280, 200, 2560, 1440), true}},
         QRect(0, 0, 3840, 1640),
         QRect(1280, 200, 2560, 1440)},
        {"three monitors with a gap in the union",
         {{QRect(-1024, 300, 1024, 768), false},
          {QRect(0, 0, 1920, 1080), true},
          {QRect(1920, 0, 1080, 1920), false}},
         QRect(-1024, 0, 4024, 1920),
         QRect(0, 0, 1920, 1080)},
        {"no monitor marked primary uses the first",
         {{QRect(1920, 0, 800, 600), false}, {QRect(0, 0, 1920, 1080), false}},
         QRect(0, 0, 2720, 1080),
         QRect(1920, 0, 800, 600)},
        {"no monitors", {}, QRect(), QRect()},
    };
    for (const OverlayCase &c : cases) {
        SCOPED_TRACE(c.name);
        const FixedLayout layout(c.monitors);
        EXPECT_EQ(overlayRect(layout, false), c.desktop);
        EXPECT_EQ(overlayRect(layout, true), c.primary);
    }
}

TEST(DarkenBitmap, EveryByteLosesItsShare) {
    struct {
        int amount;
        uint8_t in, out;
    } const cases[] = {
        {150, 255, 105}, {150, 0, 0},  {150, 1, 1},   {150, 2, 1},   {150, 128, 53}, {0, 200, 200},
        {255, 255, 0},   {255, 17, 0}, {1, 255, 254}, {1, 254, 254}, {300, 200, 0},  {-5, 200, 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << ", byte " << int(c.in));
        Bitmap bitmap(3, 2);
        for (int y = 0; y < 2; ++y)
            std::fill_n(bitmap.row(y), bitmap.stride(), c.in);
        darkenBitmap(bitmap, c.amount);
        for (int y = 0; y < 2; ++y)
            for (int i = 0; i < bitmap.stride(); ++i)
                ASSERT_EQ(bitmap.row(y)[i], c.out) << "row " << y << " byte " << i;
    }
}

TEST(DarkenBitmap, ChannelsAreDarkenedAlikeAndEmptyPicturesAreLeftAlone) {
    Bitmap pixel(1, 1);
    pixel.row(0)[0] = 10;  // blue
    pixel.row(0)[1] = 100; // green
    pixel.row(0)[2] = 250; // red
    darkenBitmap(pixel, 150);
    EXPECT_EQ(pixel.row(0)[0], 10 - 10 * 150 / 255);
    EXPECT_EQ(pixel.row(0)[1], 100 - 100 * 150 / 255);
    EXPECT_EQ(pixel.row(0)[2], 250 - 250 * 150 / 255);

    Bitmap empty;
    darkenBitmap(empty, 150);
    EXPECT_TRUE(empty.isEmpty());
}

// The wait for a settled screen, with samples that change a given number of times: it answers once two
// samples in a row agree, or gives up when the time is out, and never blocks the event loop meanwhile.
TEST(ScreenSettle, AnswersWhenTwoSamplesAgreeOrTheTimeIsOut) {
    const struct {
        int changes; // samples that differ from the one before
        int timeoutMs;
        bool still;
        int samples; // taken in all
    } cases[] = {
        {0, 1000, true, 2},
        {3, 1000, true, 5},
        {1000, 60, false, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.changes << " changes");
        ScreenSettle settle;
        int taken = 0;
        std::optional<bool> answer;
        int answers = 0;
        QEventLoop loop;
        QObject::connect(&settle, &ScreenSettle::settled, [&](bool still) {
            answer = still;
            ++answers;
            loop.quit();
        });
        bool loopRan = false;
        QTimer::singleShot(0, [&] { loopRan = true; });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        settle.start([&] { return QByteArray::number(std::min(taken++, c.changes)); }, c.timeoutMs, 5);
        EXPECT_FALSE(answer.has_value()) << "answered before the loop ran";
        loop.exec();
        EXPECT_TRUE(loopRan);
        EXPECT_EQ(answer, std::optional<bool>(c.still));
        if (c.samples >= 0)
            EXPECT_EQ(taken, c.samples);
        EXPECT_FALSE(settle.isActive());
        QEventLoop after;
        QTimer::singleShot(30, &after, &QEventLoop::quit);
        after.exec();
        EXPECT_EQ(answers, 1) << "one answer for one wait";
    }
}

} // namespace
