// Shows Shotlyn's screen on a G15-type keyboard display and runs a command for each of its soft buttons.
#pragma once

#include "app/Command.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class G15Connection;

// The applet on the display of a G15/G510 keyboard, served by g15daemon: while it runs, the display shows
// one fixed screen, "Shotlyn v3" above the labels of the four soft buttons, and each button runs its
// command. A second instance of the program leaves the display to the first.
//
// The daemon's address is SHOTLYN_G15_ADDRESS ("host:port" or "host"), by default 127.0.0.1:15550. A daemon
// that cannot be reached, or that goes away while the applet runs, ends the applet with a notice; the
// program goes on without it.
class G15Applet : public QObject {
    Q_OBJECT

public:
    static constexpr int kButtonDelayMs = 50;
    static constexpr int kFailureIcon = 3; // the notice's error icon

    explicit G15Applet(bool extraInstance, QObject *parent = nullptr);
    ~G15Applet() override;

    // Connects to the daemon; once it has taken the screen, clears the display, asks to be shown in front and
    // draws the fixed screen. Does nothing while the applet runs or connects.
    void start();
    // Ends the applet and gives the display back to the daemon.
    void stop();
    bool isRunning() const { return m_running; }

    // The command of a soft button, run on the event loop kButtonDelayMs after the press.
    std::function<void(Command)> runCommand;
    // A notice at the tray icon: title, text, icon (0 none, 1 information, 2 warning, 3 error).
    std::function<void(const QString &title, const QString &text, int icon)> showBalloon;

    // Host and port of the daemon from SHOTLYN_G15_ADDRESS; nothing for a text that names none.
    static std::optional<std::pair<QString, quint16>> daemonAddress();

private:
    void onConnected();
    void onConnectionEnded();
    void onSoftButtonsChanged(unsigned buttons);
    void onButtonTimeout();
    void drawScreen();
    void clearDisplay();
    void closeConnection();
    void reportFailure();

    const bool m_extraInstance;
    bool m_running = false;
    G15Connection *m_connection = nullptr;
    QTimer m_buttonTimer;
    std::optional<Command> m_pendingCommand;
};
