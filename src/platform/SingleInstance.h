// Keeps one running instance per user and carries later starts' messages to it over a local socket.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One message between two instances of the program: the window message number, its identifier
// (WM_COPYDATA's dwData, or a wParam) and its data, addressed to the window whose title is given.
struct InstanceMessage {
    QString title;
    quint32 message = 0;
    quint32 id = 0;
    QByteArray data;

    bool operator==(const InstanceMessage &) const = default;
};

// One running instance per user. A lock file in the user's runtime folder decides which process is the first
// instance, so a crashed instance's leftovers never block a new start; the first instance listens on a local
// socket beside it, reachable by the same user only. Messages are framed: a 32-bit length, then the body.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The receiver's answer to a message, sent back to the sender. It must return at once: a handler that
    // shows a window or waits for the user takes the message and runs it later from the event loop.
    using Handler = std::function<qint32(const InstanceMessage &)>;

    static constexpr quint32 kMaxMessageBytes = 1 << 20;
    // What the first instance holds for unfinished messages at most; a connection past either limit is
    // dropped at once, so a flood of connections cannot make it grow.
    static constexpr int kMaxPendingConnections = 8;
    static constexpr qint64 kMaxPendingBytes = 2 * qint64(kMaxMessageBytes);

    // name: the instance name, used for the lock and socket file names in runtimeFolder.
    SingleInstance(const QString &name, const QString &runtimeFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's private runtime folder ($XDG_RUNTIME_DIR, or a private folder Qt makes for the user).
    static QString defaultRuntimeFolder();

    // True when this process now holds the lock, i.e. no other instance runs.
    bool tryLock();
    // Starts listening; call once the handler is set. Clears a stale socket first. False on failure.
    bool listen(Handler handler);
    QString socketPath() const { return m_socketPath; }

    // Sends a message to the first instance and waits for its answer. Retries while the first instance is
    // still starting. Empty when no instance answered within the time; then failure, when given, says why.
    static std::optional<qint32> send(const QString &socketPath, const InstanceMessage &msg, int timeoutMs,
                                      QString *failure = nullptr);

    static QByteArray frame(const InstanceMessage &msg);
    // Parses one frame's body; empty when malformed.
    static std::optional<InstanceMessage> parseBody(const QByteArray &body);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    Handler m_handler;
    QHash<QLocalSocket *, QByteArray> m_pending; // each open connection's bytes of its unfinished message
    qint64 m_pendingBytes = 0;
};
