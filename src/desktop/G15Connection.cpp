#include "desktop/G15Connection.h"

#include "desktop/G15Screen.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace {

constexpr char kGreeting[] = "G15 daemon HELLO";
constexpr int kGreetingSize = sizeof(kGreeting) - 1;
constexpr char kPixelBufferType[] = "GBUF";

// The daemon's commands (client library: G15DAEMON_IS_FOREGROUND, G15DAEMON_SWITCH_PRIORITIES).
constexpr char kIsForeground = 'v';
constexpr char kSwitchPriorities = 'p';

// The daemon sends its key state as the unsigned long of the machine it runs on, which is this one.
constexpr int kKeyStateSize = sizeof(unsigned long);
// libg15's G15_KEY_L2 .. G15_KEY_L5; L1 belongs to the daemon, which cycles the screens with it.
constexpr int kFirstSoftButtonBit = 23;
constexpr int kSoftButtonCount = 4;

} // namespace

unsigned G15Connection::softButtonsFromKeyState(quint64 keyState) {
    return unsigned(keyState >> kFirstSoftButtonBit) & ((1u << kSoftButtonCount) - 1);
}

G15Connection::G15Connection(QObject *parent) : QObject(parent) {
    m_handshakeTimer.setSingleShot(true);
    m_handshakeTimer.setInterval(kHandshakeTimeoutMs);
    connect(&m_handshakeTimer, &QTimer::timeout, this, &G15Connection::onSocketEnded);
}

G15Connection::~G15Connection() {
    close();
}

void G15Connection::open(const QString &host, quint16 port) {
    close();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &G15Connection::keepUrgentBytesApart);
    connect(m_socket, &QTcpSocket::readyRead, this, &G15Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &G15Connection::onSocketEnded);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &G15Connection::onSocketEnded);
    m_state = State::Greeting;
    m_handshakeTimer.start();
    m_socket->connectToHost(host, port);
}

void G15Connection::close() {
    m_handshakeTimer.stop();
    m_state = State::Closed;
    m_input.clear();
    m_buttons = 0;
    delete m_urgentNotifier;
    m_urgentNotifier = nullptr;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

// Qt reads urgent bytes inline; the daemon's answers to commands must stay out of the key-state stream.
void G15Connection::keepUrgentBytesApart() {
    const int off = 0;
    ::setsockopt(int(m_socket->socketDescriptor()), SOL_SOCKET, SO_OOBINLINE, &off, sizeof off);
}

// Reports the end once: as a failure while greeting, as a loss afterwards.
void G15Connection::onSocketEnded() {
    const State was = m_state;
    if (was == State::Closed)
        return;
    close();
    if (was == State::Ready)
        emit lost();
    else
        emit failed();
}

void G15Connection::onReadyRead() {
    if (!m_socket)
        return;
    m_input += m_socket->readAll();
    if (m_state == State::Greeting) {
        if (m_input.size() < kGreetingSize)
            return;
        if (!m_input.startsWith(QByteArrayView(kGreeting, kGreetingSize))) {
            onSocketEnded();
            return;
        }
        m_input.remove(0, kGreetingSize);
        m_socket->write(kPixelBufferType, 4);
        m_handshakeTimer.stop();
        m_state = State::Ready;
        emit ready();
    }
    if (m_state == State::Ready)
        readKeyStates();
}

void G15Connection::readKeyStates() {
    while (m_input.size() >= kKeyStateSize) {
        unsigned long keyState = 0;
        std::memcpy(&keyState, m_input.constData(), kKeyStateSize);
        m_input.remove(0, kKeyStateSize);
        const unsigned buttons = softButtonsFromKeyState(keyState);
        if (buttons == m_buttons)
            continue; // another key changed
        m_buttons = buttons;
        emit softButtonsChanged(buttons);
        if (m_state != State::Ready)
            return; // a receiver closed the connection
    }
}

bool G15Connection::sendFrame(const QByteArray &pixels) {
    if (m_state != State::Ready || pixels.size() != g15::kFrameSize)
        return false;
    return m_socket->write(pixels) == pixels.size();
}

void G15Connection::requestForeground() {
    if (m_state != State::Ready || m_urgentNotifier)
        return;
    if (!sendCommand(kIsForeground))
        return;
    // The answer comes back as an urgent byte too. The notifier lives only until it has come, so a socket
    // in error cannot keep waking the loop.
    m_urgentNotifier = new QSocketNotifier(m_socket->socketDescriptor(), QSocketNotifier::Exception, this);
    connect(m_urgentNotifier, &QSocketNotifier::activated, this, &G15Connection::onUrgentData);
}

void G15Connection::onUrgentData() {
    char answer = 0;
    const ssize_t got = ::recv(int(m_socket->socketDescriptor()), &answer, 1, MSG_OOB | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return; // the mark has come, its byte not yet
    m_urgentNotifier->deleteLater();
    m_urgentNotifier = nullptr;
    if (got == 1 && answer == '0')
        sendCommand(kSwitchPriorities);
}

// Frames already queued go first: the daemon reads the urgent byte beside its stream, and a frame queued
// after the command should not overtake it.
bool G15Connection::sendCommand(char command) {
    m_socket->flush();
    return ::send(int(m_socket->socketDescriptor()), &command, 1, MSG_OOB | MSG_NOSIGNAL) == 1;
}
