// Talks to the keyboard display's daemon over TCP: the greeting, the frames sent and the key states received.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QTcpSocket;

// One screen on g15daemon, the multiplexer of the keyboard display, over its TCP protocol: the daemon greets
// with "G15 daemon HELLO", the client names its buffer type ("GBUF": 6880 bytes, one a pixel) and then sends
// whole frames. Commands go to the daemon as single TCP urgent bytes, as its own client library sends them;
// the daemon pushes the whole key state (a native unsigned long) to the screen it shows in front whenever a
// key changes. Everything runs on the event loop; nothing polls.
class G15Connection : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 15550;
    static constexpr int kHandshakeTimeoutMs = 5000;

    // The soft buttons under the display, L2 to L5, as the masks 1, 2, 4 and 8.
    static unsigned softButtonsFromKeyState(quint64 keyState);

    explicit G15Connection(QObject *parent = nullptr);
    ~G15Connection() override;

    // Connects and greets; ready() or failed() follows.
    void open(const QString &host, quint16 port);
    void close();
    bool isReady() const { return m_state == State::Ready; }

    // Queues one frame of g15::kFrameSize bytes; false when the screen is not ready or the size is wrong.
    bool sendFrame(const QByteArray &pixels);
    // Asks whether this screen is the one shown; when the daemon answers that it is not, asks it to switch.
    void requestForeground();

signals:
    void ready();
    // The daemon could not be reached, or the peer did not answer as g15daemon.
    void failed();
    // A ready connection ended.
    void lost();
    // The soft buttons now held, after any change of them.
    void softButtonsChanged(unsigned buttons);

private:
    enum class State { Closed, Greeting, Ready };

    void keepUrgentBytesApart();
    void onReadyRead();
    void onSocketEnded();
    void onUrgentData();
    bool sendCommand(char command);
    void readKeyStates();

    QTcpSocket *m_socket = nullptr;
    QSocketNotifier *m_urgentNotifier = nullptr;
    QTimer m_handshakeTimer;
    State m_state = State::Closed;
    QByteArray m_input;
    unsigned m_buttons = 0;
};
