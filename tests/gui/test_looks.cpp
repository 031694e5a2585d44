// How the windows look in every visual style (offscreen, drawn for real): texts stand out from what they are
// drawn on, captions are not cut, and Tab reaches only what can be seen.
#include "QtPrinters.h"
#include "RecordingPrompter.h"
#include "app/AnonymousUploader.h"
#include "app/DataFolders.h"
#include "app/MainWindow.h"
#include "app/UploadDriver.h"
#include "decoration/ElidingButton.h"
#include "decoration/ShadowLabel.h"
#include "desktop/GlobalHotKeys.h"
#include "desktop/HotKeyCombination.h"
#include "platform/VisualStyles.h"
#include "service/AccountService.h"
#include "service/PinLoginWindow.h"
#include "settings/SettingsEffects.h"
#include "settings/SettingsStore.h"
#include "settings/SettingsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>
#include <map>

namespace {

constexpr qreal kReadable = 4.5;

QString captionOf(const QWidget *w) {
    if (const auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return l->pixmap().isNull() ? l->text() : QString();
    if (const auto *s = qobject_cast<const ShadowLabel *>(w))
        return s->text();
    if (const auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    return {};
}

// Where a widget draws its caption, in the widget's coordinates: inside a button's bevel, beside a check
// box's indicator, inside a label's frame.
QRect captionArea(const QWidget *w) {
    QStyleOptionButton option;
    option.initFrom(w);
    if (qobject_cast<const QCheckBox *>(w))
        return w->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, w);
    if (qobject_cast<const QRadioButton *>(w))
        return w->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, w);
    if (qobject_cast<const QPushButton *>(w))
        return w->style()->subElementRect(QStyle::SE_PushButtonContents, &option, w).adjusted(2, 2, -2, -2);
    if (qobject_cast<const QToolButton *>(w))
        return w->rect().adjusted(3, 3, -3, -3);
    return w->contentsRect();
}

// The contrast of a caption as drawn: the background is the commonest colour of the caption's area, the
// text the pixel that stands out most from it.
qreal drawnContrast(const QImage &drawn, const QRect &area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[drawn.pixel(x, y) | 0xff000000];
    }
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                return a.second < b.second;
                            })->first;
    qreal best = 1;
    for (const auto &entry : counts)
        best = std::max(best, visualstyles::contrastRatio(QColor(entry.first), QColor(background)));
    return best;
}

// Every enabled caption of the window that can be seen, as the window draws it in the active style.
void expectReadable(QWidget *window, const char *what) {
    const QImage drawn = window->grab().toImage();
    const qreal scale = drawn.devicePixelRatio();
    int measured = 0;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (captionOf(w).trimmed().isEmpty() || !w->isVisibleTo(window) || !w->isEnabled())
            continue;
        const QRect area = captionArea(w).translated(w->mapTo(window, QPoint()));
        const QRectF pixels(QPointF(area.topLeft()) * scale, QSizeF(area.size()) * scale);
        const qreal contrast = drawnContrast(drawn, pixels.toRect().intersected(drawn.rect()));
        EXPECT_GE(contrast, kReadable) << visualstyles::active().toStdString() << ", " << what << ": \""
                                       << captionOf(w).toStdString() << "\"";
        ++measured;
    }
    EXPECT_GE(measured, 3) << what;
}

// The colour a button's face is drawn in: the commonest in its caption's area.
QColor faceColour(QWidget *button) {
    const QImage drawn = button->grab().toImage();
    std::map<QRgb, int> counts;
    const QRect area = captionArea(button);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[drawn.pixel(x, y)];
    }
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                      return a.second < b.second;
                  })->first);
}

int colourDistance(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class Looks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        SettingsEffects::Environment environment;
        environment.dataFolder = root.path() + "/Shotlyn/";
        environment.appDataFolder = root.path() + "/";
        environment.hotKeyIds = {101, 102, 103, 104, 105};
        effects = std::make_unique<SettingsEffects>(settings, prompter, &hotKeys, environment);
        settingsWindow = std::make_unique<SettingsWindow>(settings, prompter, *effects);
        settingsWindow->loadFromStore();
        uploader = std::make_unique<AnonymousUploader>(config);
        main = std::make_unique<MainWindow>(settings, folders, prompter, *uploader, nullptr,
                                            "Shotlyn v3.1 - test", QUrl("http://127.0.0.1:9"), QStringList());
        account = std::make_unique<AccountService>(config, settings, prompter);
        pinWindow = std::make_unique<PinLoginWindow>(*account, nullptr);
    }
    void TearDown() override { visualstyles::apply(visualstyles::kDefault); }

    QTemporaryDir root;
    DataFolders folders; // none: nothing here stores a capture
    SettingsStore settings;
    RecordingPrompter prompter;
    GlobalHotKeys hotKeys;
    ServiceConfig config;
    std::unique_ptr<SettingsEffects> effects;
    std::unique_ptr<SettingsWindow> settingsWindow;
    std::unique_ptr<AnonymousUploader> uploader;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<AccountService> account;
    std::unique_ptr<PinLoginWindow> pinWindow;
};

// Dark styles have light texts: on a window kept white they vanish. The red and green notes stay readable
// on the light and the dark surfaces alike.
TEST_F(Looks, EveryStyleKeepsTheTextsReadableOnWhatTheyAreDrawnOn) {
    main->setClientWidth(UploadDriver::kWideWidth); // the account labels and the pending list too
    main->setStatus("Sending picture (png)...");
    main->findChild<QPushButton *>("uploadToggle")->setChecked(true);
    emit account->pinRejected(nullptr); // the PIN window's note on a refused PIN
    ASSERT_FALSE(pinWindow->feedback().isEmpty());
    for (const QString &style : visualstyles::names()) {
        ASSERT_TRUE(visualstyles::apply(style));
        QCoreApplication::processEvents(); // the windows take the new palette from posted events
        expectReadable(main.get(), "main window");
        expectReadable(pinWindow.get(), "PIN window");
        for (bool loggedIn : {false, true}) {
            settingsWindow->showLoginState(loggedIn);
            expectReadable(settingsWindow.get(), loggedIn ? "settings, logged in" : "settings");
        }
    }
}

// The two toggles are told apart by their faces, not only by a slightly darker shade.
TEST_F(Looks, TheToggleThatIsDownLooksDifferentInEveryStyle) {
    auto *down = main->findChild<QPushButton *>("uploadToggle");
    auto *up = main->findChild<QPushButton *>("captureToggle");
    ASSERT_TRUE(down && up);
    down->setChecked(true);
    up->setChecked(false);
    for (const QString &style : visualstyles::names()) {
        ASSERT_TRUE(visualstyles::apply(style));
        QCoreApplication::processEvents();
        EXPECT_GE(colourDistance(faceColour(down), faceColour(up)), 90) << style.toStdString();
    }
}

// Whether a caption fits the room its widget gives it.
bool captionFits(const QWidget *w) {
    const QString caption = captionOf(w);
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        const QSize needed =
            label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        return needed.width() <= label->width() && needed.height() <= label->height();
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w) ||
        qobject_cast<const ShadowLabel *>(w) || qobject_cast<const QComboBox *>(w))
        return w->sizeHint().width() <= w->width();
    if (const auto *eliding = qobject_cast<const ElidingButton *>(w))
        return w->fontMetrics().horizontalAdvance(eliding->shownText()) <= captionArea(w).width();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return w->fontMetrics().horizontalAdvance(QString(caption).remove('&')) + icon <=
               captionArea(w).width();
    }
    return true;
}

void expectCaptionsFit(QWidget *window, const char *what) {
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!captionOf(w).isEmpty() && w->isVisibleTo(window)) {
            EXPECT_TRUE(captionFits(w)) << what << ": \"" << captionOf(w).toStdString() << "\" in "
                                        << w->width() << "x" << w->height();
        }
    }
}

// Run at scale 1 and 2: the fonts' measures change with the scale.
TEST_F(Looks, NoCaptionIsCut) {
    // The longest hot-key caption there is.
    int print = 0;
    while (HotKeyCombination::keys()[size_t(print)].entry != "PRINT SCREEN")
        ++print;
    settings.setValue(StringSetting::HotKeyActiveWindowModifiers, "CTRLALTSHIFTWINDOWS");
    settings.setValue(IntSetting::HotKeyActiveWindowKey, print);
    settingsWindow->loadFromStore();
    main->setClientWidth(UploadDriver::kWideWidth);
    expectCaptionsFit(main.get(), "main window");
    expectCaptionsFit(settingsWindow.get(), "settings");
    expectCaptionsFit(pinWindow.get(), "PIN window");

    // A caption cut short is given whole in the button's tool-tip.
    auto *button = settingsWindow->findChild<ElidingButton *>("HotKeyActiveButton");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->shownText(), button->text()) << "a caption that long should not fit";
    settingsWindow->show();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    EXPECT_EQ(QToolTip::text(), button->text());
    QToolTip::hideText();
    settingsWindow->hide();
}

// Qt's tab chain takes every enabled control that is not hidden; one placed beyond the window's edge would
// take the focus out of sight.
void expectTabStaysInSight(QWidget *window, const char *what) {
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() || !w->isVisibleTo(window))
            continue;
        const QRect placed(w->mapTo(window, QPoint()), w->size());
        EXPECT_TRUE(window->rect().contains(placed))
            << what << ": " << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
}

TEST_F(Looks, TabReachesOnlyControlsInSight) {
    expectTabStaysInSight(settingsWindow.get(), "settings");
    main->setClientWidth(UploadDriver::kWideWidth);
    main->setClientWidth(UploadDriver::kNarrowWidth);
    expectTabStaysInSight(main.get(), "narrow main window");
    main->setClientWidth(UploadDriver::kWideWidth);
    EXPECT_TRUE(main->findChild<QWidget *>("pendingView")->isVisibleTo(main.get()));
}

} // namespace
