/*
 * Runs the keyboard-display applet. start reads the daemon address, makes a G15Connection and
 * wires its signals to this applet. Once the connection is ready, the applet blanks the display,
 * asks to be shown in front and sends the fixed screen. Soft-button changes become at most one
 * pending command, which a single-shot timer runs later, so a newer press within the delay
 * replaces an older one. An unusable address or an ended connection closes everything and shows a
 * notice through showBalloon when it is set; an extra instance never connects.
 */
#include "desktop/G15Applet.h"

#include "desktop/G15Connection.h"
#include "desktop/G15Screen.h"

namespace {

const char kAddressVariable[] = "SHOTLYN_G15_ADDRESS";
const char kDefaultHost[] = "127.0.0.1";

// The soft buttons' commands, from left to right; the daemon reports button n as bit n - 1.
std::optional<Command> buttonCommand(unsigned buttons) {
    // Only an exact single-bit value matches: 0 (a release) or 3 (buttons one and two together)
    // gives nothing.
    switch (buttons) {
    case 1:
        return Command::CaptureArea;
    case 2:
        return Command::PickWindow;
    case 4:
        return Command::CaptureActiveWindow;
    case 8:
        return Command::OpenCapturesFolder;
    default:
        return std::nullopt;
    }
}

} // namespace

G15Applet::G15Applet(bool extraInstance, QObject *parent) : QObject(parent), m_extraInstance(extraInstance) {
    m_buttonTimer.setSingleShot(true);
    m_buttonTimer.setInterval(kButtonDelayMs);
    connect(&m_buttonTimer, &QTimer::timeout, this, &G15Applet::onButtonTimeout);
}

G15Applet::~G15Applet() {
    closeConnection();
}

std::optional<std::pair<QString, quint16>> G15Applet::daemonAddress() {
    const QString text = qEnvironmentVariable(kAddressVariable).trimmed();
    if (text.isEmpty())
        return std::pair(QString::fromLatin1(kDefaultHost), G15Connection::kDefaultPort);
    // The port is taken after the last colon, so "host:15551" gives host "host" and port 15551,
    // and text without a colon keeps the default port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::pair(text, G15Connection::kDefaultPort);
    bool valid = false;
    const uint port = text.mid(colon + 1).toUInt(&valid);
    const QString host = text.left(colon);
    // Non-numeric or empty port text, port 0, a port above 65535 or an empty host (as in ":15550")
    // rejects the whole address, which start then reports as a failure.
    if (!valid || port == 0 || port > 65535 || host.isEmpty())
        return std::nullopt;
    return std::pair(host, quint16(port));
}

void G15Applet::start() {
    // A non-null connection means the applet is already connecting or running.
    if (m_extraInstance || m_connection)
        return;
    const auto address = daemonAddress();
    if (!address) {
        reportFailure();
        return;
    }
    m_connection = new G15Connection(this);
    connect(m_connection, &G15Connection::ready, this, &G15Applet::onConnected);
    connect(m_connection, &G15Connection::failed, this, &G15Applet::onConnectionEnded);
    connect(m_connection, &G15Connection::lost, this, &G15Applet::onConnectionEnded);
    connect(m_connection, &G15Connection::softButtonsChanged, this, &G15Applet::onSoftButtonsChanged);
    m_connection->open(address->first, address->second);
}

void G15Applet::stop() {
    m_running = false;
    if (m_extraInstance)
        return;
    closeConnection();
}

void G15Applet::closeConnection() {
    m_buttonTimer.stop();
    m_pendingCommand.reset();
    if (!m_connection)
        return;
    // Also called from the connection's own signals: it goes when they have returned.
    m_connection->disconnect(this);
    m_connection->close();
    m_connection->deleteLater();
    m_connection = nullptr;
}

void G15Applet::onConnected() {
    clearDisplay();
    m_connection->requestForeground();
    // Set before drawScreen, which sends nothing while m_running is false.
    m_running = true;
    drawScreen();
}

void G15Applet::onConnectionEnded() {
    m_running = false;
    closeConnection();
    reportFailure();
}

void G15Applet::reportFailure() {
    if (showBalloon)
        showBalloon(QStringLiteral("Failed to load G15 DLL"), QStringLiteral("G15 Init failed"),
                    kFailureIcon);
}

void G15Applet::drawScreen() {
    if (m_running)
        m_connection->sendFrame(g15::frameFromCanvas(g15::drawAppletScreen()));
}

void G15Applet::clearDisplay() {
    m_connection->sendFrame(g15::blankFrame());
}

// Only one button alone counts; a release or two buttons together do nothing. A press within the delay
// replaces the pending one.
void G15Applet::onSoftButtonsChanged(unsigned buttons) {
    const std::optional<Command> command = buttonCommand(buttons);
    if (!command)
        return;
    m_pendingCommand = command;
    m_buttonTimer.start();
}

void G15Applet::onButtonTimeout() {
    // The pending command is cleared before it runs, so each press runs at most once.
    const std::optional<Command> command = std::exchange(m_pendingCommand, std::nullopt);
    if (command && runCommand)
        runCommand(*command);
}
