#pragma once

#include <QByteArray>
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
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    // The receiver's answer to a message, sent back to the sender.
    using Handler = std::function<qint32(const InstanceMessage &)>;

    static constexpr quint32 kMaxMessageBytes = 1 << 20;

    // name: the instance name, used for the lock and socket file names in runtimeFolder.
    TSingleInstance(const QString &name, const QString &runtimeFolder, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // The user's private runtime folder ($XDG_RUNTIME_DIR, or a private folder Qt makes for the user).
    static QString DefaultRuntimeFolder();

    // True when this process now holds the lock, i.e. no other instance runs.
    bool TryLock();
    // Starts listening; call once the handler is set. Clears a stale socket first. False on failure.
    bool Listen(Handler handler);
    QString SocketPath() const { return fSocketPath; }

    // Sends a message to the first instance and waits for its answer. Retries while the first instance is
    // still starting. Empty when no instance answered within the time.
    static std::optional<qint32> Send(const QString &socketPath, const InstanceMessage &msg, int timeoutMs);

    static QByteArray Frame(const InstanceMessage &msg);
    // Parses one frame's body; empty when malformed.
    static std::optional<InstanceMessage> ParseBody(const QByteArray &body);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString fSocketPath;
    QLockFile fLock;
    std::unique_ptr<QLocalServer> fServer;
    Handler fHandler;
};
