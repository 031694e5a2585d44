#pragma once

#include "HotKeyCombination.h"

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

    // Registers the combination under id, replacing what id held before. Fails, registering nothing, when
    // the key index lies outside the key list, the key has no key code on this keyboard, a mouse button comes
    // without a modifier (it would take every click on the desktop), another of our ids holds the same
    // combination, or another client has grabbed it already.
    bool registerHotKey(quint16 id, const HotKeyCombination &combination);
    // The same with the modifiers as settings.xml keeps them ("CTRLALT").
    bool registerHotKey(quint16 id, const QString &modifiers, int keyIndex);
    void unregisterHotKey(quint16 id);
    bool isRegistered(quint16 id) const { return m_registrations.contains(id); }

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

    std::map<quint16, Registration> m_registrations;
    // Key codes of registered combinations that are down: auto-repeat sends further presses of a held key.
    QList<quint8> m_heldKeys;
    // The last release of a registered key; a press at the same time is the repeat that follows it when the
    // server reports auto-repeat as release and press pairs.
    quint8 m_releasedKey = 0;
    quint32 m_releaseTime = 0;
};
