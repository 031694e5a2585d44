#include "platform/SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "shotlyn.instance", QtWarningMsg)

namespace {

constexpr int kConnectionTimeoutMs = 5000;

bool peerIsSameUser(const QLocalSocket &socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// Why a connection ended without an answer. The first instance closes one at once when it holds too many
// unfinished ones, so a closed connection most likely met a crowd of starts.
QString noAnswerReason(const QLocalSocket &socket, int timeoutMs) {
    if (socket.error() == QLocalSocket::PeerClosedError || socket.state() == QLocalSocket::UnconnectedState)
        return QStringLiteral("it closed the connection without an answer (too many starts at once?)");
    if (socket.error() == QLocalSocket::SocketTimeoutError)
        return QStringLiteral("it did not answer within %1 s").arg(timeoutMs / 1000.0);
    return socket.errorString();
}

} // namespace

SingleInstance::SingleInstance(const QString &name, const QString &runtimeFolder, QObject *parent)
    : QObject(parent), m_socketPath(runtimeFolder + QLatin1Char('/') + name + QStringLiteral(".socket")),
      m_lock(runtimeFolder + QLatin1Char('/') + name + QStringLiteral(".lock")) {
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
    m_server.reset(); // its connections end while their buffers are still known
}

QString SingleInstance::defaultRuntimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool SingleInstance::tryLock() {
    return m_lock.tryLock(0);
}

bool SingleInstance::listen(Handler handler) {
    m_handler = std::move(handler);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcInstance) << "cannot listen on" << m_socketPath << m_server->errorString();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    return true;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            qCWarning(lcInstance) << "refused a connection from another user";
            drop(socket);
            continue;
        }
        if (m_pending.size() >= kMaxPendingConnections) {
            qCWarning(lcInstance) << "dropped a connection: too many are open";
            drop(socket);
            continue;
        }
        m_pending.insert(socket, QByteArray());
        connect(socket, &QObject::destroyed, this,
                [this, socket] { m_pendingBytes -= m_pending.take(socket).size(); });
        // A connection that never finishes its message is dropped.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [this, socket] { drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Ends a connection now; its buffer goes with it.
void SingleInstance::drop(QLocalSocket *socket) {
    m_pendingBytes -= m_pending.take(socket).size();
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::onReadyRead(QLocalSocket *socket) {
    const auto pending = m_pending.find(socket);
    if (pending == m_pending.end())
        return; // dropped, on its way out
    QByteArray &buffer = pending.value();
    const QByteArray arrived = socket->read(kMaxPendingBytes - m_pendingBytes + 1);
    buffer += arrived;
    m_pendingBytes += arrived.size();
    if (m_pendingBytes > kMaxPendingBytes) {
        qCWarning(lcInstance) << "dropped a connection: too many bytes are pending";
        drop(socket);
        return;
    }
    if (buffer.size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxMessageBytes || quint64(buffer.size()) > 4 + quint64(length)) {
        qCWarning(lcInstance) << "dropped an oversized or malformed message";
        drop(socket);
        return;
    }
    if (quint64(buffer.size()) < 4 + quint64(length))
        return;
    const QByteArray body = buffer.mid(4);
    m_pendingBytes -= buffer.size();
    buffer.clear();
    const std::optional<InstanceMessage> msg = parseBody(body);
    if (!msg) {
        qCWarning(lcInstance) << "dropped a malformed message";
        drop(socket);
        return;
    }
    const QPointer<QLocalSocket> alive(socket);
    const qint32 result = m_handler ? m_handler(*msg) : 0;
    // A handler that let the event loop run may have seen the connection dropped or closed meanwhile.
    if (!alive || !m_pending.contains(socket))
        return;
    socket->write(bigEndian32(quint32(result)));
    socket->flush();
    socket->disconnectFromServer();
}

QByteArray SingleInstance::frame(const InstanceMessage &msg) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << msg.title << msg.message << msg.id << msg.data;
    return bigEndian32(quint32(body.size())) + body;
}

std::optional<InstanceMessage> SingleInstance::parseBody(const QByteArray &body) {
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    InstanceMessage msg;
    in >> msg.title >> msg.message >> msg.id >> msg.data;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return msg;
}

std::optional<qint32> SingleInstance::send(const QString &socketPath, const InstanceMessage &msg,
                                           int timeoutMs, QString *failure) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        // The first instance may still be starting up and not listen yet.
        if (deadline.hasExpired())
            return fail(QStringLiteral("it could not be reached at %1").arg(socketPath));
        QThread::msleep(50);
    }
    socket.write(frame(msg));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return fail(noAnswerReason(socket, timeoutMs));
    QByteArray answer;
    while (answer.size() < 4) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return fail(noAnswerReason(socket, timeoutMs));
        answer += socket.read(4 - answer.size());
    }
    return qint32(qFromBigEndian<quint32>(answer.constData()));
}
