#include "SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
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
const char kBufferProperty[] = "shotlynBuffer";

bool PeerIsSameUser(const QLocalSocket &socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    const int fd = int(socket.socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

QByteArray BigEndian32(quint32 value) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &name, const QString &runtimeFolder, QObject *parent)
    : QObject(parent), fSocketPath(runtimeFolder + QLatin1Char('/') + name + QStringLiteral(".socket")),
      fLock(runtimeFolder + QLatin1Char('/') + name + QStringLiteral(".lock")) {
    fLock.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() {
    if (fServer)
        fServer->close();
}

QString TSingleInstance::DefaultRuntimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool TSingleInstance::TryLock() {
    return fLock.tryLock(0);
}

bool TSingleInstance::Listen(Handler handler) {
    fHandler = std::move(handler);
    fServer = std::make_unique<QLocalServer>();
    fServer->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to an instance that has ended.
    QLocalServer::removeServer(fSocketPath);
    if (!fServer->listen(fSocketPath)) {
        qCWarning(lcInstance) << "cannot listen on" << fSocketPath << fServer->errorString();
        return false;
    }
    connect(fServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    return true;
}

void TSingleInstance::OnNewConnection() {
    while (QLocalSocket *socket = fServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsSameUser(*socket)) {
            qCWarning(lcInstance) << "refused a connection from another user";
            socket->abort();
            continue;
        }
        // A connection that never finishes its message is dropped.
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TSingleInstance::OnReadyRead(QLocalSocket *socket) {
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxMessageBytes || quint64(buffer.size()) > 4 + quint64(length)) {
        qCWarning(lcInstance) << "dropped an oversized or malformed message";
        socket->abort();
        return;
    }
    if (quint64(buffer.size()) < 4 + quint64(length)) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QVariant());
    const std::optional<InstanceMessage> msg = ParseBody(buffer.mid(4));
    if (!msg) {
        qCWarning(lcInstance) << "dropped a malformed message";
        socket->abort();
        return;
    }
    const qint32 result = fHandler ? fHandler(*msg) : 0;
    socket->write(BigEndian32(quint32(result)));
    socket->flush();
    socket->disconnectFromServer();
}

QByteArray TSingleInstance::Frame(const InstanceMessage &msg) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << msg.title << msg.message << msg.id << msg.data;
    return BigEndian32(quint32(body.size())) + body;
}

std::optional<InstanceMessage> TSingleInstance::ParseBody(const QByteArray &body) {
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    InstanceMessage msg;
    in >> msg.title >> msg.message >> msg.id >> msg.data;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return msg;
}

std::optional<qint32> TSingleInstance::Send(const QString &socketPath, const InstanceMessage &msg,
                                            int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        // The first instance may still be starting up and not listen yet.
        if (deadline.hasExpired())
            return std::nullopt;
        QThread::msleep(50);
    }
    socket.write(Frame(msg));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return std::nullopt;
    QByteArray answer;
    while (answer.size() < 4) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
        answer += socket.read(4 - answer.size());
    }
    return qint32(qFromBigEndian<quint32>(answer.constData()));
}
