/*
 * Grabs hot-key combinations on the X11 root window through XCB and turns the grabbed key and
 * button events back into ids. registerHotKey reads the server's modifier map to learn which bits
 * Alt, Super and the lock keys set, and refuses clashes with combinations already held. It then
 * issues one checked grab per key code for every combination of lock bits, and releases all of
 * them if the server reports any error. nativeEventFilter, installed on the application by the
 * constructor, matches root-window events against the registrations, swallows those that belong to
 * them, drops auto-repeats and emits activated() through the event queue. The registrations map
 * and the held-key records are shared by both paths, and unregisterHotKey keeps them in step.
 */
#include "desktop/GlobalHotKeys.h"

#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// XCB replies and the key-code lists from xcb_key_symbols_get_keycode are allocated with malloc,
// so they are released with free.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

// Keysyms of the modifier keys (X11/keysymdef.h).
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec;
constexpr xcb_keysym_t kNumLock = 0xff7f, kScrollLock = 0xff14, kCapsLock = 0xffe5;

// The eight core modifier bits, Shift, Lock, Control and Mod1 to Mod5; the bits above them in an
// event's state are held mouse buttons.
constexpr uint16_t kModifierBits = 0xff;

// Null when there is no application, when it is not a GUI application or when its platform is not
// X11; every caller takes null as no display.
xcb_connection_t *connection() {
    // qGuiApp casts blindly: a QCoreApplication (a window-less run) is no QGuiApplication.
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The root window of the first screen in the connection setup; every grab, ungrab and event check
// uses this same window.
xcb_window_t rootWindow(xcb_connection_t *c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The list ends at XCB_NO_SYMBOL (zero), or is null when no key produces the keysym; a keysym
// found at several levels of one key would give the same code twice, so duplicates are dropped,
// and code 0 never appears in the result.
QList<quint8> keycodesOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym) {
    QList<quint8> keycodes;
    Reply<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols, keysym));
    for (const xcb_keycode_t *k = found.get(); k && *k != XCB_NO_SYMBOL; ++k) {
        if (!keycodes.contains(*k))
            keycodes.append(*k);
    }
    return keycodes;
}

// Which modifier bits the keys carrying these keysyms set, as the server's modifier map says today.
struct ModifierMasks {
    uint16_t alt = 0;
    uint16_t super = 0;
    uint16_t numLock = 0;
    uint16_t scrollLock = 0;
    uint16_t capsLock = 0;
};

// The modifier map holds eight rows, one per modifier bit from Shift to Mod5, each
// keycodes_per_modifier codes wide with zeros in unused slots; maskOf sets bit m when any key
// carrying one of the keysyms sits in row m. If the request fails every mask stays zero and
// modifierMask falls back to Mod1 and Mod4.
ModifierMasks readModifierMasks(xcb_connection_t *c, xcb_key_symbols_t *symbols) {
    ModifierMasks masks;
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map)
        return masks;
    const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    auto maskOf = [&](std::initializer_list<xcb_keysym_t> keysyms) {
        uint16_t mask = 0;
        for (xcb_keysym_t keysym : keysyms) {
            for (quint8 keycode : keycodesOf(symbols, keysym)) {
                for (int modifier = 0; modifier < 8; ++modifier) {
                    const xcb_keycode_t *row = mapped + modifier * perModifier;
                    // Zero padding in a row never matches, since keycodesOf never returns code 0.
                    if (std::find(row, row + perModifier, keycode) != row + perModifier)
                        mask |= uint16_t(1u << modifier);
                }
            }
        }
        return mask;
    };
    masks.alt = maskOf({kAltL, kAltR});
    // When no key carrying an Alt keysym is in the map, the Meta keys' bits stand in for Alt.
    if (!masks.alt)
        masks.alt = maskOf({kMetaL, kMetaR});
    masks.super = maskOf({kSuperL, kSuperR});
    masks.numLock = maskOf({kNumLock});
    masks.scrollLock = maskOf({kScrollLock});
    masks.capsLock = maskOf({kCapsLock});
    return masks;
}

// With nothing found in the map, Alt falls back to Mod1 and the Windows key to Mod4: Ctrl+Alt then
// gives Control (4) | Mod1 (8) = 12.
uint16_t modifierMask(const HotKeyCombination &combination, const ModifierMasks &masks) {
    uint16_t mask = 0;
    if (combination.ctrl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (combination.alt)
        mask |= masks.alt ? masks.alt : uint16_t(XCB_MOD_MASK_1);
    if (combination.shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (combination.windows)
        mask |= masks.super ? masks.super : uint16_t(XCB_MOD_MASK_4);
    return mask;
}

// Lock keys whose state must not matter; a lock key the keymap also uses for a chosen modifier is left out.
uint16_t lockMask(const ModifierMasks &masks) {
    // Example: Caps Lock on Lock (2), Num Lock on Mod2 (16) and Scroll Lock unmapped give locks =
    // 18; with Alt on Mod1 and Super on Mod4, chosen is 4|1|8|64 = 77, so the result is 18. Chosen
    // holds the Alt and Super bits whether or not this combination uses them.
    const uint16_t locks = XCB_MOD_MASK_LOCK | masks.capsLock | masks.numLock | masks.scrollLock;
    const uint16_t chosen = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | masks.alt | masks.super;
    return locks & ~chosen & kModifierBits;
}

// Every combination of the lock bits in lockMask, the empty one included.
std::vector<uint16_t> lockStates(uint16_t lockMask) {
    std::vector<uint16_t> states;
    // Walks the submasks of lockMask downwards with (state - 1) & lockMask: for 18 it yields 18,
    // 16, 2 and 0, so n bits give 2^n states and a mask of 0 gives only 0.
    for (uint16_t state = lockMask;; state = uint16_t((state - 1) & lockMask)) {
        states.push_back(state);
        if (state == 0)
            break;
    }
    return states;
}

} // namespace

// Without an application object the filter is never installed and no registered combination is
// ever reported.
GlobalHotKeys::GlobalHotKeys(QObject *parent) : QObject(parent) {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

// unregisterHotKey erases the entry it is given, so taking begin() each time empties the map and
// releases every grab before the filter is removed.
GlobalHotKeys::~GlobalHotKeys() {
    while (!m_registrations.empty())
        unregisterHotKey(m_registrations.begin()->first);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

// An index outside the key list ends as Failure::UnknownKey in the overload below.
bool GlobalHotKeys::registerHotKey(quint16 id, const QString &modifiers, int keyIndex) {
    return registerHotKey(id, HotKeyCombination::fromSettings(modifiers, keyIndex));
}

// Records the reason and returns false, so each failing check can return fail(...) directly.
bool GlobalHotKeys::fail(Failure failure) {
    m_lastFailure = failure;
    return false;
}

// Failure::None has no text and yields an empty string.
QString GlobalHotKeys::failureText(Failure failure) {
    switch (failure) {
    case Failure::None:
        break;
    case Failure::NoDisplay:
        return QStringLiteral("global hot-keys need an X11 display");
    case Failure::UnknownKey:
        return QStringLiteral("the key is not in the list");
    case Failure::NoKeyCode:
        return QStringLiteral("this keyboard has no such key");
    case Failure::BareMouseButton:
        return QStringLiteral("a mouse button needs Ctrl, Alt, Shift or the Windows key with it");
    case Failure::UsedByUs:
        return QStringLiteral("another Shotlyn hot-key uses it");
    case Failure::TakenByAnother:
        return QStringLiteral("another program has taken it");
    case Failure::Refused:
        return QStringLiteral("the X server refused it");
    }
    return {};
}

// Every entry starts as available and mouse entries are never checked, so only a keyboard key
// whose keysym no key code produces is marked false.
QList<bool> GlobalHotKeys::availableKeys() {
    const std::span<const HotKeyKey> keys = HotKeyCombination::keys();
    QList<bool> available(qsizetype(keys.size()), true);
    xcb_connection_t *c = connection();
    KeySymbols symbols(c ? xcb_key_symbols_alloc(c) : nullptr);
    if (!symbols)
        return available;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i].mouseButton)
            available[qsizetype(i)] = !keycodesOf(symbols.get(), keys[i].keysym).isEmpty();
    }
    return available;
}

// Releasing id first keeps its old grabs from counting as a clash with the new ones, and any
// failure leaves id unregistered. The display is checked before the key, so without one the
// failure is NoDisplay whatever the key.
bool GlobalHotKeys::registerHotKey(quint16 id, const HotKeyCombination &combination) {
    unregisterHotKey(id);
    m_lastFailure = Failure::None;
    const HotKeyKey *key = combination.key();
    xcb_connection_t *c = connection();
    if (!c)
        return fail(Failure::NoDisplay);
    if (!key)
        return fail(Failure::UnknownKey);
    if (key->mouseButton && !combination.hasModifier())
        return fail(Failure::BareMouseButton);

    KeySymbols symbols(xcb_key_symbols_alloc(c));
    if (!symbols)
        return fail(Failure::NoDisplay);
    // The masks are read afresh for each registration; the lock mask stored here is the one
    // releaseGrabs uses later, so the ungrabs match the grabs even if the keymap changes
    // meanwhile.
    const ModifierMasks masks = readModifierMasks(c, symbols.get());
    Registration registration;
    registration.modifierMask = modifierMask(combination, masks);
    registration.lockMask = lockMask(masks);
    registration.button = key->mouseButton;
    if (!registration.button) {
        registration.keycodes = keycodesOf(symbols.get(), key->keysym);
        if (registration.keycodes.isEmpty())
            return fail(Failure::NoKeyCode);
    }
    // A clash needs one shared key code or the same button, and equal non-lock modifiers; lock
    // bits are not compared because every grab covers all lock states.
    for (const auto &entry : m_registrations) {
        const Registration &other = entry.second;
        const bool sameInput = registration.button
                                   ? registration.button == other.button
                                   : std::any_of(registration.keycodes.begin(), registration.keycodes.end(),
                                                 [&](quint8 k) { return other.keycodes.contains(k); });
        // One grab serves one id: a second grab of ours would replace it, and releasing either would end
        // both.
        if (sameInput && other.modifierMask == registration.modifierMask)
            return fail(Failure::UsedByUs);
    }

    const xcb_window_t root = rootWindow(c);
    std::vector<xcb_void_cookie_t> grabs;
    // With lock mask 18 and one key code, Ctrl+F5 becomes four grabs with modifiers 22, 20, 6 and
    // 4. owner_events is 0, so the grabbed events are reported on the root window.
    for (uint16_t locks : lockStates(registration.lockMask)) {
        const uint16_t modifiers = registration.modifierMask | locks;
        if (registration.button) {
            grabs.push_back(xcb_grab_button_checked(
                c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, registration.button, modifiers));
        } else {
            for (quint8 keycode : registration.keycodes)
                grabs.push_back(xcb_grab_key_checked(c, 0, root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                                     XCB_GRAB_MODE_ASYNC));
        }
    }
    // The errors come back here, not to Qt's handler: BadAccess means another client holds the combination.
    std::optional<Failure> refused;
    for (xcb_void_cookie_t cookie : grabs) {
        if (Reply<xcb_generic_error_t> error{xcb_request_check(c, cookie)}) {
            // A BadAccess result is kept once found, while an earlier plain Refused may still be
            // replaced by a later BadAccess.
            if (!refused || *refused == Failure::Refused)
                refused = error->error_code == XCB_ACCESS ? Failure::TakenByAnother : Failure::Refused;
        }
    }
    if (refused) {
        // Some grabs may have succeeded; all are released before failing, so nothing of this
        // registration stays grabbed.
        releaseGrabs(registration);
        return fail(*refused);
    }
    m_registrations.emplace(id, registration);
    return true;
}

void GlobalHotKeys::unregisterHotKey(quint16 id) {
    const auto found = m_registrations.find(id);
    if (found == m_registrations.end())
        return;
    const Registration registration = found->second;
    m_registrations.erase(found);
    // The id's key codes leave the held list, so a later press of one under another registration
    // is not taken for a repeat.
    for (quint8 keycode : registration.keycodes)
        m_heldKeys.removeAll(keycode);
    releaseGrabs(registration);
}

void GlobalHotKeys::releaseGrabs(const Registration &registration) {
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_window_t root = rootWindow(c);
    // Releasing a combination this client does not hold leaves another client's grab alone.
    for (uint16_t locks : lockStates(registration.lockMask)) {
        const uint16_t modifiers = registration.modifierMask | locks;
        if (registration.button) {
            xcb_ungrab_button(c, registration.button, root, modifiers);
        } else {
            for (quint8 keycode : registration.keycodes)
                xcb_ungrab_key(c, keycode, root, modifiers);
        }
    }
    // Ungrab requests get no reply, so they are flushed to reach the server now rather than with
    // the next request.
    xcb_flush(c);
}

// Returning true stops Qt from handling the event further; only events of registered keys and
// buttons are consumed.
bool GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (m_registrations.empty() || eventType != "xcb_generic_event_t")
        return false;
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks an event sent by a client with SendEvent; masking it
    // treats such events like the server's own.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE && type != XCB_BUTTON_PRESS &&
        type != XCB_BUTTON_RELEASE)
        return false;
    // Key and button events share one layout.
    const auto *input = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Grabbed events arrive reported on the root window; events for other windows are left to Qt.
    if (input->event != rootWindow(c))
        return false;
    const bool isKey = type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE;
    const bool isPress = type == XCB_KEY_PRESS || type == XCB_BUTTON_PRESS;

    std::optional<quint16> hitId;
    bool ours = false;
    // Any registration on the same key or button sets ours, whatever the modifiers; only one whose
    // modifiers match sets hitId. Example: Ctrl with Num Lock lit gives state 20, and with lock
    // mask 18, 20 & 0xff & ~18 = 4 matches a Ctrl-only registration.
    for (const auto &[id, registration] : m_registrations) {
        const bool sameInput =
            isKey ? registration.keycodes.contains(input->detail) : registration.button == input->detail;
        if (!sameInput)
            continue;
        ours = true;
        // The state carries the lock keys and held buttons too; only the chosen modifiers must match.
        if ((input->state & kModifierBits & ~registration.lockMask) == registration.modifierMask)
            hitId = id;
    }
    if (!ours)
        return false;

    // Releases of registered keys are always swallowed and remembered, even when no modifiers
    // matched.
    if (isKey && !isPress) {
        m_heldKeys.removeAll(input->detail);
        m_releasedKey = input->detail;
        m_releaseTime = input->time;
        return true;
    }
    // Button releases, and presses whose modifiers match no registration, are swallowed without a
    // signal.
    if (!isPress || !hitId)
        return true;
    if (isKey) {
        // Button presses skip this check, so every click emits. A repeated press is still recorded
        // as held: after a release and press pair the key is down again, and its next release
        // removes it.
        const bool repeat = m_heldKeys.contains(input->detail) ||
                            (input->detail == m_releasedKey && input->time == m_releaseTime);
        if (!m_heldKeys.contains(input->detail))
            m_heldKeys.append(input->detail);
        if (repeat)
            return true;
    }
    // Queued, so that a slot may open a modal window without running an event loop inside this filter.
    QMetaObject::invokeMethod(
        this, [this, id = *hitId] { emit activated(id); }, Qt::QueuedConnection);
    return true;
}
