// Registers system-wide hot-keys on X11 and reports their presses, whichever window has the focus.
#pragma once

#include "desktop/HotKeyCombination.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <map>

// System-wide hot-keys on X11: each registered combination is grabbed on the root window, once for every
// state of the lock keys (Caps Lock, Num Lock, Scroll Lock), so it answers whatever lamps are lit. A press of
// a registered combination emits activated() with the id it was registered under, whichever window has the
// focus. Without an X11 display nothing can be registered.
class GlobalHotKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit GlobalHotKeys(QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    // Why the last registration failed.
    enum class Failure {
        None,
        NoDisplay,       // no X11 display (a Wayland session, no display at all)
        UnknownKey,      // the key index lies outside the key list
        NoKeyCode,       // the current keymap has no key for the keysym
        BareMouseButton, // a mouse button without a modifier would take every click on the desktop
        UsedByUs,        // another of our ids holds the same combination
        TakenByAnother,  // another client has grabbed it already
        Refused,         // the server refused the grab for another reason
    };

    // Registers the combination under id, replacing what id held before. Fails, registering nothing, for
    // each reason of Failure; lastFailure() then tells which.
    bool registerHotKey(quint16 id, const HotKeyCombination &combination);
    // The same with the modifiers as settings.xml keeps them ("CTRLALT").
    bool registerHotKey(quint16 id, const QString &modifiers, int keyIndex);
    void unregisterHotKey(quint16 id);
    bool isRegistered(quint16 id) const { return m_registrations.contains(id); }
    Failure lastFailure() const { return m_lastFailure; }
    // The reason in words, for the user: "another program has taken it".
    static QString failureText(Failure failure);

    // For each entry of the key list, whether the current keymap can produce it at all: a key needs a key
    // code for its keysym, a mouse entry is always there. Without an X11 display nothing is known and every
    // entry counts as there.
    static QList<bool> availableKeys();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void activated(quint16 id);

private:
    struct Registration {
        QList<quint8> keycodes; // empty for a mouse button
        quint8 button = 0;
        quint16 modifierMask = 0;
        quint16 lockMask = 0; // the lock keys' modifier bits when the grabs were made
    };

    void releaseGrabs(const Registration &registration);
    bool fail(Failure failure);

    std::map<quint16, Registration> m_registrations;
    Failure m_lastFailure = Failure::None;
    // Key codes of registered combinations that are down: auto-repeat sends further presses of a held key.
    QList<quint8> m_heldKeys;
    // The last release of a registered key; a press at the same time is the repeat that follows it when the
    // server reports auto-repeat as release and press pairs.
    quint8 m_releasedKey = 0;
    quint32 m_releaseTime = 0;
};
