// System-wide hot-keys and their chooser against a real X server and window manager (icewm), with key presses
// and clicks sent by xdotool while another program's window is active.
#include "desktop/GlobalHotKeys.h"
#include "desktop/HotKeySelectionDialog.h"

#include "QtPrinters.h"
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScreen>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// Positions in the 96-entry key list that registerHotKey takes as keyIndex, that availableKeys
// answers for and that the chooser's key list shows; they are not X keycodes or keysyms.
constexpr int kAltF11 = 10;
constexpr int kF12 = 11;
constexpr int kKeyP = 37;
constexpr int kMouseLeft = 79;
// X keysyms, for the helpers that look the keycode up in the server's current keymap themselves
// (GrabHolder, RootKeyPressCounter).
constexpr quint32 kKeysymF11 = 0xffc8;
constexpr quint32 kKeysymP = 'p';
// Xvfb's keymap puts Num_Lock on Mod2; Lock is Caps Lock.
constexpr uint16_t kNumLockMask = XCB_MOD_MASK_2;

// Another X client that grabs keysym on the root window with each of the given modifier masks, then prints
// "grabbed" (or "refused" when the server refused one of them) and holds the grabs until it is killed.
int runGrabHolder(int argc, char **argv) {
    // Runs in a process of its own, started through main, so it is a separate X client: a grab it
    // holds cannot also be held by the GlobalHotKeys under test, and the other way round.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // Exit codes 2 and 3 mean no connection or no keycode; nothing is printed then, so
    // GrabHolder's answer stays empty and matches neither "grabbed" nor "refused".
    if (xcb_connection_has_error(c))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *keycodes =
        xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(strtoul(argv[2], nullptr, 0)));
    if (!keycodes || *keycodes == XCB_NO_SYMBOL)
        return 3;
    bool refused = false;
    for (int i = 3; i < argc; ++i) {
        const auto mask = uint16_t(strtoul(argv[i], nullptr, 0));
        // The checked request with xcb_request_check waits for the server's reply to each grab, so
        // a refusal of a grab another client holds is seen here, mask by mask.
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(c, 0, root, mask, keycodes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // A refusal does not stop the loop: every mask is tried, and one refusal among them is
        // enough for the answer "refused".
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            refused = true;
            free(error);
        }
    }
    free(keycodes);
    // Printed only after every grab has been answered, so once the parent reads the line the grabs
    // are in place on the server.
    printf(refused ? "refused\n" : "grabbed\n");
    fflush(stdout);
    // Blocks until the connection breaks, which keeps the grabs alive; GrabHolder's destructor
    // kills the process, and the server drops a client's grabs with the client.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c))
        free(event);
    return 0;
}

// A plain window in a process of its own, so that the hot-keys are pressed while another program is active.
int runOtherWindow(int argc, char **argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Other program"));
    window.setGeometry(200, 200, 400, 300);
    window.show();
    // The window id goes out as one decimal line; SetUpTestSuite reads it and hands it to xdotool
    // windowactivate before each test.
    printf("%llu\n", static_cast<unsigned long long>(window.winId()));
    fflush(stdout);
    return app.exec();
}

// Polls the condition until it holds or ms have passed; the condition is checked at least once,
// even with ms of zero.
bool waitFor(const std::function<bool()> &condition, int ms = 10000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Handling events between checks is what lets GlobalHotKeys emit activated, and a modal
        // dialog react, while a test waits; sleeping alone would never see the signal.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Runs xdotool while this process keeps handling its events (it may be inside a modal dialog).
void xdotool(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // An ASSERT here returns from this helper only; the failure is recorded and the calling test
    // goes on.
    ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }))
        << arguments.join(' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Holds another client's grab for as long as the object lives; the constructor blocks up to ten
// seconds for the one-line answer.
class GrabHolder {
public:
    GrabHolder(quint32 keysym, const QList<uint16_t> &masks) {
        QStringList arguments = {QStringLiteral("--hold-grab"), QString::number(keysym)};
        for (uint16_t mask : masks)
            arguments << QString::number(mask);
        // The test binary starts itself with --hold-grab, which main hands to runGrabHolder.
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        if (m_process.waitForReadyRead(10000))
            m_answer = m_process.readLine().trimmed();
    }
    // Killing the holder ends its X connection and so its grabs, which lets a test scope a foreign
    // grab with a block.
    ~GrabHolder() {
        m_process.kill();
        m_process.waitForFinished();
    }
    QByteArray answer() const { return m_answer; }

private:
    QProcess m_process;
    QByteArray m_answer;
};

// Every combination of Caps Lock and Num Lock on top of base.
QList<uint16_t> withLocks(uint16_t base) {
    // An X grab matches one exact modifier state, so a combination must be grabbed under each lock
    // state; with Control (4) and Mod1 (8) this gives 12, 14, 28 and 30.
    return {base, uint16_t(base | XCB_MOD_MASK_LOCK), uint16_t(base | kNumLockMask),
            uint16_t(base | XCB_MOD_MASK_LOCK | kNumLockMask)};
}

// Counts the presses of one key the server sends to the root window, before the hot-keys see them.
class RootKeyPressCounter : public QAbstractNativeEventFilter {
public:
    // The keycode is taken from the current keymap; a keysym without a key leaves it 0, which no
    // key event carries, so nothing is counted.
    explicit RootKeyPressCounter(quint32 keysym) {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x11->connection());
        xcb_keycode_t *keycodes = xcb_key_symbols_get_keycode(symbols, keysym);
        m_keycode = keycodes ? keycodes[0] : 0;
        free(keycodes);
        xcb_key_symbols_free(symbols);
        qApp->installNativeEventFilter(this);
    }
    ~RootKeyPressCounter() override { qApp->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &, void *message, qintptr *) override {
        const auto *event = static_cast<const xcb_key_press_event_t *>(message);
        // The top bit of response_type marks events sent with SendEvent; masking it counts those
        // too. Modifiers are not checked, so each auto-repeated press of alt+F11 adds one.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS && event->detail == m_keycode)
            ++presses;
        // Returning false passes the event on, so the hot-keys still see every press that is
        // counted.
        return false;
    }
    int presses = 0;

private:
    xcb_keycode_t m_keycode = 0;
};

class GlobalHotKeysTest : public ::testing::Test {
protected:
    // Arbitrary ids; GlobalHotKeys hands them back through activated, which collects them into
    // fired.
    static constexpr quint16 kCaptureId = 0xC004;
    static constexpr quint16 kMarkerId = 0xC005;

    // One window of another process serves the whole suite; if its id never arrives, s_otherWindow
    // stays empty and every test's SetUp fails.
    static void SetUpTestSuite() {
        s_otherProgram = new QProcess;
        s_otherProgram->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--other-window")});
        if (s_otherProgram->waitForReadyRead(10000))
            s_otherWindow = s_otherProgram->readLine().trimmed();
    }
    static void TearDownTestSuite() {
        s_otherProgram->kill();
        s_otherProgram->waitForFinished();
        delete s_otherProgram;
    }

    void SetUp() override {
        ASSERT_FALSE(s_otherWindow.isEmpty());
        // Gives the other process's window the focus before each test, so the presses reach the
        // server while another program is active.
        xdotool({"windowactivate", "--sync", QString::fromLatin1(s_otherWindow)});
        // The connection ends with hotKeys, which each test owns; ids are appended in the order
        // they arrive.
        QObject::connect(&hotKeys, &GlobalHotKeys::activated, [this](quint16 id) { fired.append(id); });
        // Ctrl+Shift+F12 marks the end of what went before: X delivers in order, so once its signal is here,
        // every earlier press has been handled too.
        ASSERT_TRUE(hotKeys.registerHotKey(kMarkerId, "CTRLSHIFT", kF12));
    }

    // Presses keys, then the marker, and gives back the ids that fired since the last marker.
    QList<quint16> press(const QStringList &xdotoolArguments) {
        // With no arguments only the marker is pressed, which collects whatever earlier key events
        // produced, as the held-key test does.
        if (!xdotoolArguments.isEmpty())
            xdotool(xdotoolArguments);
        xdotool({"key", "ctrl+shift+F12"});
        EXPECT_TRUE(waitFor([this] { return fired.contains(kMarkerId); })) << "the marker did not arrive";
        // For fired {C004, C004, C005} this returns {C004, C004} and leaves fired empty; anything
        // after the marker stays for the next call.
        QList<quint16> before = fired.mid(0, fired.indexOf(kMarkerId));
        fired.remove(0, fired.indexOf(kMarkerId) + 1);
        return before;
    }

    static inline QProcess *s_otherProgram = nullptr;
    static inline QByteArray s_otherWindow;
    // Made anew for each test and destroyed after it, which releases its grabs before the next
    // test.
    GlobalHotKeys hotKeys;
    QList<quint16> fired;
};

TEST_F(GlobalHotKeysTest, CombinationFiresWhileAnotherProgramIsActiveWhateverTheLockKeys) {
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "ALT", kAltF11));
    EXPECT_TRUE(hotKeys.isRegistered(kCaptureId));

    EXPECT_EQ(press({"key", "alt+F11"}), QList<quint16>{kCaptureId});
    // Only the exact modifiers fire: no modifier, another modifier, an extra Shift or a
    // neighbouring key gives nothing before the marker.
    EXPECT_EQ(press({"key", "F11", "ctrl+F11", "alt+shift+F11", "alt+F10"}), QList<quint16>{});

    // Each lock is switched on, tested and switched off again, so later cases and tests start with
    // every lock off.
    for (const char *lock : {"Num_Lock", "Caps_Lock", "Scroll_Lock"}) {
        xdotool({"key", lock});
        EXPECT_EQ(press({"key", "alt+F11"}), QList<quint16>{kCaptureId}) << lock;
        xdotool({"key", lock});
    }
    xdotool({"key", "Num_Lock", "Caps_Lock"});
    EXPECT_EQ(press({"key", "alt+F11"}), QList<quint16>{kCaptureId}) << "Num Lock and Caps Lock";
    xdotool({"key", "Num_Lock", "Caps_Lock"});
}

TEST_F(GlobalHotKeysTest, EveryModifierAndKindOfKeyIsGrabbed) {
    struct Case {
        const char *modifiers;
        int keyIndex;
        const char *keys;
    };
    const Case cases[] = {
        {"CTRLALTSHIFT", 0, "ctrl+alt+shift+F1"}, {"CTRL", 77, "ctrl+KP_Add"},     {"ALT", 58, "alt+Print"},
        {"SHIFT", 83, "shift+XF86AudioPlay"},     {"ALTSHIFT", 12, "alt+shift+0"},
    };
    for (const Case &c : cases) {
        // Re-using kCaptureId replaces the previous case's combination, so only one case's grab is
        // live at a time.
        ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, c.modifiers, c.keyIndex)) << c.keys;
        EXPECT_EQ(press({"key", c.keys}), QList<quint16>{kCaptureId}) << c.keys;
    }
    // The window manager takes the Windows key for itself once it is down, so this grab is checked from
    // another client: the Windows key's modifier (Mod4 in this keymap) is the one held.
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "WINDOWS", 22));
    // The other client is refused the Mod4 grab of 'a' only because GlobalHotKeys holds it, while
    // the Mod3 grab of the same key is free; that shows Mod4 is the modifier taken.
    EXPECT_EQ(GrabHolder('a', {XCB_MOD_MASK_4}).answer(), "refused");
    EXPECT_EQ(GrabHolder('a', {XCB_MOD_MASK_3}).answer(), "grabbed");
}

TEST_F(GlobalHotKeysTest, HoldingTheKeyFiresOnce) {
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "ALT", kAltF11));
    RootKeyPressCounter rawPresses(kKeysymF11);
    xdotool({"keydown", "alt+F11"});
    // Long enough for the server's auto-repeat (660 ms delay, then 25 a second) to send more presses.
    ASSERT_TRUE(waitFor([&] { return rawPresses.presses >= 3; })) << "the server sent no repeats";
    xdotool({"keyup", "alt+F11"});
    // Collects everything the held key produced: the repeats must not have fired a second time.
    EXPECT_EQ(press({}), QList<quint16>{kCaptureId});
    EXPECT_EQ(press({"key", "alt+F11"}), QList<quint16>{kCaptureId}) << "the next press fires again";
}

TEST_F(GlobalHotKeysTest, UnregisteredCombinationNoLongerFiresAndIsFreeForOthers) {
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "CTRLALT", kKeyP));
    hotKeys.unregisterHotKey(kCaptureId);
    EXPECT_FALSE(hotKeys.isRegistered(kCaptureId));
    EXPECT_EQ(press({"key", "ctrl+alt+p"}), QList<quint16>{});
    // All four lock variants are free for another client, so unregistering released every grab it
    // made.
    GrabHolder other(kKeysymP, withLocks(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_EQ(other.answer(), "grabbed");
}

TEST_F(GlobalHotKeysTest, ReRegisteringAnIdReplacesItsCombination) {
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "ALT", kAltF11));
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "CTRLALT", kKeyP));
    // Only one id fires, because registering Ctrl+Alt+P released the Alt+F11 grab.
    EXPECT_EQ(press({"key", "alt+F11", "ctrl+alt+p"}), QList<quint16>{kCaptureId});
}

TEST_F(GlobalHotKeysTest, CombinationHeldByAnotherClientFailsAndLeavesNoGrabBehind) {
    const uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    {
        GrabHolder holder(kKeysymP, {ctrlAlt});
        ASSERT_EQ(holder.answer(), "grabbed");
        EXPECT_FALSE(hotKeys.registerHotKey(kCaptureId, "CTRLALT", kKeyP));
        EXPECT_FALSE(hotKeys.isRegistered(kCaptureId));
        EXPECT_EQ(hotKeys.lastFailure(), GlobalHotKeys::Failure::TakenByAnother);
        // The grabs that did succeed (with the lock keys) were released again.
        GrabHolder withLocksOnly(kKeysymP, withLocks(ctrlAlt).mid(1));
        EXPECT_EQ(withLocksOnly.answer(), "grabbed");
    }
    // The block has ended, so the holder has been killed and its grab dropped.
    EXPECT_TRUE(hotKeys.registerHotKey(kCaptureId, "CTRLALT", kKeyP))
        << "free again once the holder has gone";
}

TEST_F(GlobalHotKeysTest, RefusesWhatCannotOrMustNotBeGrabbedAndSaysWhy) {
    using Failure = GlobalHotKeys::Failure;
    const struct {
        const char *modifiers;
        int keyIndex;
        Failure failure;
    } cases[] = {
        {"", kMouseLeft, Failure::BareMouseButton}, // every click on the desktop
        {"ALT", 96, Failure::UnknownKey},
        {"ALT", -1, Failure::UnknownKey},
        // This keyboard map gives the keys F13 to F24 other keysyms (XF86Tools, ...), so F24 has no key.
        {"ALT", 95, Failure::NoKeyCode},
        {"SHIFTCTRL", kF12, Failure::UsedByUs}, // the marker's combination
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(hotKeys.registerHotKey(kCaptureId, c.modifiers, c.keyIndex)) << c.keyIndex;
        EXPECT_EQ(hotKeys.lastFailure(), c.failure) << c.keyIndex;
        EXPECT_FALSE(GlobalHotKeys::failureText(c.failure).isEmpty());
    }
    EXPECT_FALSE(hotKeys.isRegistered(kCaptureId));
    // The failed attempts left the marker's registration as it was.
    EXPECT_TRUE(hotKeys.isRegistered(kMarkerId));
    EXPECT_TRUE(hotKeys.registerHotKey(kCaptureId, "ALT", kAltF11));
    // A success sets lastFailure back to None.
    EXPECT_EQ(hotKeys.lastFailure(), Failure::None);
}

// Not a fixture: no other window or registration is needed to read the list.
TEST(GlobalHotKeys, OnlyKeysOfTheCurrentKeymapAreAvailable) {
    const QList<bool> available = GlobalHotKeys::availableKeys();
    ASSERT_EQ(available.size(), 96);
    EXPECT_TRUE(available[kAltF11]);
    EXPECT_TRUE(available[kKeyP]);
    // Entry kMouseLeft stands for a mouse button, so the keymap does not decide whether it is
    // available.
    EXPECT_TRUE(available[kMouseLeft]) << "a mouse button needs no key";
    EXPECT_FALSE(available[95]) << "F24";
}

TEST_F(GlobalHotKeysTest, MouseButtonWithModifierFiresOnClick) {
    ASSERT_TRUE(hotKeys.registerHotKey(kCaptureId, "CTRL", kMouseLeft));
    xdotool({"mousemove", "300", "300"});
    // A click without Ctrl is not grabbed, so it fires nothing.
    EXPECT_EQ(press({"click", "1"}), QList<quint16>{});
    // Ctrl stays down across the click, so the click comes with the Control modifier that was
    // registered.
    EXPECT_EQ(press({"keydown", "ctrl", "click", "1", "keyup", "ctrl"}), QList<quint16>{kCaptureId});
    hotKeys.unregisterHotKey(kCaptureId);
    EXPECT_EQ(press({"keydown", "ctrl", "click", "1", "keyup", "ctrl"}), QList<quint16>{});
}

TEST(GlobalHotKeys, ReleasesItsGrabsWhenDestroyed) {
    {
        GlobalHotKeys hotKeys;
        ASSERT_TRUE(hotKeys.registerHotKey(1, "CTRLALT", kKeyP));
    }
    // The four lock variants of the destroyed object's combination can all be taken by another
    // client.
    GrabHolder other(kKeysymP, withLocks(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_EQ(other.answer(), "grabbed");
}

// Runs the chooser with current, and while it is up checks it, edits it and ends it as finish says.
class HotKeySelectionDialogTest : public ::testing::Test {
protected:
    // The single-shot runs inside the modal loop that HotKeySelectionDialog::choose starts, so it
    // sees the dialog; capturing by reference holds because choose blocks until that loop ends.
    std::optional<HotKeyChoice> choose(const HotKeyChoice &current,
                                       const std::function<void(QDialog *)> &edit,
                                       const QStringList &finish) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The dialog gets the focus, so that the finishing keys sent through xdotool reach it.
            xdotool({"windowactivate", "--sync", QString::number(dialog->winId())});
            ASSERT_TRUE(waitFor([dialog] { return QApplication::activeWindow() == dialog; }));
            edit(dialog);
            // The finishing keys end the dialog, and choose then returns.
            xdotool(finish);
        });
        return HotKeySelectionDialog::choose(nullptr, current);
    }

    // Looked up by object name; a missing child gives null.
    static QCheckBox *box(QDialog *dialog, const char *name) { return dialog->findChild<QCheckBox *>(name); }
    static QComboBox *keyList(QDialog *dialog) { return dialog->findChild<QComboBox *>("keyList"); }
};

TEST_F(HotKeySelectionDialogTest, ShowsTheCurrentCombinationCentredAtAFixedSize) {
    // Alt and Windows ticked, at entry 58 of the key list.
    const HotKeyChoice current = HotKeyChoice::fromSettings("ALTWINDOWS", 58);
    const auto result =
        choose(current,
               [](QDialog *dialog) {
                   EXPECT_EQ(dialog->windowTitle(), "Select Hot-Key");
                   EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
                   const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
                   // The dialog's centre lies within 40 pixels (x plus y) of the centre of the
                   // screen's free area.
                   EXPECT_LE((dialog->geometry().center() - screen.center()).manhattanLength(), 40);
                   const char *names[] = {"ctrlBox", "altBox", "shiftBox", "windowsBox"};
                   const char *texts[] = {"Ctrl", "Alt", "Shift", "Windows Key"};
                   const bool ticked[] = {false, true, false, true};
                   int left = -1;
                   for (int i = 0; i < 4; ++i) {
                       QCheckBox *modifier = box(dialog, names[i]);
                       ASSERT_NE(modifier, nullptr) << names[i];
                       EXPECT_EQ(modifier->text(), texts[i]);
                       EXPECT_EQ(modifier->isChecked(), ticked[i]) << names[i];
                       EXPECT_GT(modifier->x(), left) << "in one row, in this order";
                       EXPECT_LT(modifier->y(), keyList(dialog)->y()) << "above the key list";
                       left = modifier->x();
                   }
                   QComboBox *keys = keyList(dialog);
                   ASSERT_EQ(keys->count(), 96);
                   EXPECT_EQ(keys->itemText(0), "F1");
                   EXPECT_EQ(keys->itemText(95), "F24");
                   // Keys this keymap cannot press are not offered; the others keep their places.
                   const auto *model = qobject_cast<QStandardItemModel *>(keys->model());
                   ASSERT_NE(model, nullptr);
                   // The unusable F24 stays in its row but is disabled, so each row still matches
                   // its keyIndex.
                   EXPECT_FALSE(model->item(95)->isEnabled()) << "F24";
                   EXPECT_TRUE(model->item(kF12)->isEnabled());
                   EXPECT_TRUE(model->item(kMouseLeft)->isEnabled());
                   EXPECT_EQ(keys->currentText(), "PRINT SCREEN");
               },
               {"key", "Return"});
    ASSERT_TRUE(result.has_value());
    // Return with nothing changed hands back the same choice.
    EXPECT_EQ(*result, current);
}

TEST_F(HotKeySelectionDialogTest, EscapeKeepsThePreviousCombination) {
    const auto result = choose(HotKeyChoice::fromSettings("ALT", kAltF11),
                               [](QDialog *dialog) {
                                   box(dialog, "ctrlBox")->click();
                                   keyList(dialog)->setCurrentIndex(95);
                               },
                               {"key", "Escape"});
    // Escape throws away both edits and gives no choice at all.
    EXPECT_FALSE(result.has_value());
}

TEST_F(HotKeySelectionDialogTest, ClosingTheWindowOrEnterTakesTheEditedChoice) {
    // Closing the window with alt+F4 is taken like Return, so both give the edited choice.
    for (const QStringList &finish : {QStringList{"key", "alt+F4"}, QStringList{"key", "Return"}}) {
        const auto result = choose(
            HotKeyChoice::fromSettings("ALT", kAltF11),
            [](QDialog *dialog) {
                box(dialog, "altBox")->click();
                box(dialog, "shiftBox")->click();
                keyList(dialog)->setCurrentIndex(95);
            },
            finish);
        ASSERT_TRUE(result.has_value()) << finish.join(' ').toStdString();
        // Alt was ticked and is unticked by its click, and Shift gets ticked, so only SHIFT is
        // left.
        EXPECT_EQ(result->modifierString(), "SHIFT");
        EXPECT_EQ(result->keyIndex, 95);
        EXPECT_EQ(result->caption(), "[Shift] F24");
    }
}

TEST_F(HotKeySelectionDialogTest, KeyOutsideTheListShowsNoEntryAndTheFirstIsTheDefault) {
    HotKeySelectionDialog fresh;
    // A new dialog holds the default choice, shown at the first entry.
    EXPECT_EQ(fresh.choice(), HotKeyChoice{});
    EXPECT_EQ(keyList(&fresh)->currentIndex(), 0);
    fresh.setChoice(HotKeyChoice::fromSettings("CTRL", 200));
    // 200 has no entry in the 96-entry list, so no entry is selected and the caption reads "Not
    // Set".
    EXPECT_EQ(keyList(&fresh)->currentIndex(), -1);
    EXPECT_EQ(fresh.choice().caption(), "Not Set");
}

} // namespace

int main(int argc, char **argv) {
    // The helper modes are picked before QApplication and gtest take the arguments; --hold-grab
    // needs a keysym, and --other-window must come alone.
    if (argc >= 3 && QByteArray(argv[1]) == "--hold-grab")
        return runGrabHolder(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--other-window")
        return runOtherWindow(argc, argv);
    QApplication app(argc, argv);
    // Keeps the application from quitting when a chooser dialog, its last window, closes.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
