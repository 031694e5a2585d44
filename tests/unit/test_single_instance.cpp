/*
 * Tests the single-instance lock and the local-socket channel that passes framed messages from a
 * later instance to the first one. The fixture keeps one SingleInstance in a temporary runtime
 * directory. Its listen() takes the lock and installs a handler that records each message and
 * answers 1. The server is served by this thread's event loop, so every blocking client call runs
 * through whileServing on another thread while this thread pumps events. The tests cover the lock
 * per name, exact round trips, dropping of malformed, oversized and flooding input, a handler that
 * runs the loop, a stale socket file, and sending with no listener.
 */
#include "platform/SingleInstance.h"

#include "QtPrinters.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs a blocking call on another thread while this thread's event loop serves the socket.
template <typename F> auto whileServing(F call) {
    // std::launch::async forces a separate thread. A deferred task would run here inside get() and
    // wait on a server that only this thread's loop can serve.
    auto future = std::async(std::launch::async, call);
    // The deadline only bounds the pumping. If it expires, get() still blocks until the call
    // returns by its own timeouts.
    const QDeadlineTimer deadline(10000);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // get() also rethrows anything the call threw.
    return future.get();
}

// Writes raw bytes to the socket and reports whether the server answered before closing.
bool rawExchange(const QString &path, const QByteArray &bytes) {
    QLocalSocket s;
    s.connectToServer(path);
    // No connection counts as no answer.
    if (!s.waitForConnected(2000))
        return false;
    s.write(bytes);
    s.waitForBytesWritten(2000);
    // A server that drops bad input closes without writing, so nothing is readable after this wait
    // and the result is false.
    s.waitForReadyRead(1000);
    return s.bytesAvailable() > 0;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;
    // Members are built in declaration order, so the temporary directory exists before the
    // instance takes its path.
    SingleInstance first{"Shotlyn", runtime.path()};
    QList<InstanceMessage> received;

    void listen() {
        ASSERT_TRUE(first.tryLock());
        // The handler's return value is what send() hands back to the sender, so every test
        // expects 1.
        ASSERT_TRUE(first.listen([this](const InstanceMessage &m) {
            received.append(m);
            return qint32(1);
        }));
    }
};

TEST_F(SingleInstanceTest, TheLockDecidesTheFirstInstance) {
    ASSERT_TRUE(first.tryLock());
    // The same name in the same directory is refused while the first holds the lock, but a
    // different name has a lock of its own.
    SingleInstance second("Shotlyn", runtime.path());
    EXPECT_FALSE(second.tryLock());
    SingleInstance other("Other", runtime.path());
    EXPECT_TRUE(other.tryLock());
}

TEST_F(SingleInstanceTest, MessageArrivesExactlyAndTheAnswerReturns) {
    listen();
    // The explicit length 7 keeps the trailing NUL. The quote, CR, LF and NUL in the data and the
    // large integer fields must all survive framing byte for byte.
    const InstanceMessage msg{"Shotlyn v3.1 - host", 0x4A, 22507, QByteArray("\"a\"\r\n\0", 7)};
    const auto answer = whileServing([&] { return SingleInstance::send(first.socketPath(), msg, 5000); });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.front(), msg);
}

TEST_F(SingleInstanceTest, MalformedAndOversizedMessagesAreDroppedWithoutHarm) {
    listen();
    const QByteArray valid = SingleInstance::frame({"t", 1, 2, "data"});
    QByteArray oversized(4, '\0');
    // A big-endian length prefix one above the limit. The 64 bytes appended later never form a
    // whole message.
    qToBigEndian<quint32>(SingleInstance::kMaxMessageBytes + 1, oversized.data());
    QByteArray truncatedBody =
        valid.left(4) + QByteArray(valid.size() - 4, '\x7f'); // garbage of the right length
    // A complete frame followed by bytes that belong to no frame.
    QByteArray trailing = valid + "extra";
    for (const QByteArray &bad :
         {oversized + QByteArray(64, 'x'), truncatedBody, trailing, QByteArray("\0\0", 2)})
        EXPECT_FALSE(whileServing([&] { return rawExchange(first.socketPath(), bad); }));
    // None of the four bad inputs may reach the handler, and the server must keep serving
    // afterwards.
    EXPECT_TRUE(received.isEmpty());

    const auto answer = whileServing([&] {
        return SingleInstance::send(first.socketPath(), {"t", 1, 2, "ok"}, 5000);
    });
    EXPECT_EQ(answer, std::optional<qint32>(1));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.front().data, "ok");
}

// Serves events until the socket has been closed by the other end, or the time is up.
bool closedByServer(QLocalSocket &socket, int ms) {
    // Each pass lets this thread's server act, then waits briefly on the client so a close from
    // the far end is noticed.
    const QDeadlineTimer deadline(ms);
    while (socket.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForDisconnected(10);
    }
    return socket.state() == QLocalSocket::UnconnectedState;
}

TEST_F(SingleInstanceTest, AFloodOfConnectionsOrBytesIsDroppedAtOnceAndServiceGoesOn) {
    listen();
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Opens exactly kMaxPendingConnections connections that send nothing, filling the server's
    // allowance.
    for (int i = 0; i < SingleInstance::kMaxPendingConnections; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(first.socketPath());
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    // Lets the server accept the idle connections before the extra one arrives.
    QCoreApplication::processEvents();
    QLocalSocket extra;
    extra.connectToServer(first.socketPath());
    // The one connection over the allowance must be closed at once, while the idle ones stay up.
    EXPECT_TRUE(closedByServer(extra, 2000)); // well before the connections' own time-out
    for (const auto &socket : idle)
        EXPECT_EQ(socket->state(), QLocalSocket::ConnectedState);
    idle.clear();

    // Two unfinished messages near the size limit pass the bytes held for all connections together.
    QByteArray nearlyFull(4, '\0');
    // The prefix announces kMaxMessageBytes, but only kMaxMessageBytes - 1 body bytes follow. Each
    // message stays one byte short of complete, so the server must hold its bytes.
    qToBigEndian<quint32>(SingleInstance::kMaxMessageBytes, nearlyFull.data());
    nearlyFull += QByteArray(SingleInstance::kMaxMessageBytes - 1, 'x');
    QLocalSocket big1, big2;
    for (QLocalSocket *socket : {&big1, &big2}) {
        socket->connectToServer(first.socketPath());
        ASSERT_TRUE(socket->waitForConnected(2000));
        socket->write(nearlyFull);
    }
    const QDeadlineTimer deadline(5000);
    while (big1.state() == QLocalSocket::ConnectedState && big2.state() == QLocalSocket::ConnectedState &&
           !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The client sockets live in this thread too, so their large writes only progress when
        // they are pushed here.
        big1.waitForBytesWritten(5);
        big2.waitForBytesWritten(5);
    }
    // Exactly one of the two must still be connected. The server drops one once their held bytes
    // together pass the shared limit.
    EXPECT_NE(big1.state() == QLocalSocket::ConnectedState, big2.state() == QLocalSocket::ConnectedState);
    big1.abort();
    big2.abort();

    const auto answer = whileServing([&] {
        return SingleInstance::send(first.socketPath(), {"t", 1, 2, "after"}, 5000);
    });
    EXPECT_EQ(answer, std::optional<qint32>(1));
    ASSERT_EQ(received.size(), 1);
}

// A handler should answer at once; one that lets the event loop run (a message box) may find its connection
// gone when it returns, and must then leave it alone.
TEST_F(SingleInstanceTest, AHandlerThatRunsTheLoopLeavesAClosedConnectionAlone) {
    // The handler records first, then spins a nested loop for 500 ms. The sender aborts after 100
    // ms, so the connection is gone before the handler returns.
    ASSERT_TRUE(first.tryLock());
    ASSERT_TRUE(first.listen([this](const InstanceMessage &m) {
        received.append(m);
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        return qint32(1);
    }));
    const bool answered = whileServing([&] {
        QLocalSocket s;
        s.connectToServer(first.socketPath());
        s.waitForConnected(2000);
        s.write(SingleInstance::frame({"t", 1, 2, "gone"}));
        s.waitForBytesWritten(2000);
        QThread::msleep(100);
        s.abort(); // the sender gives up while the handler still runs
        return true;
    });
    ASSERT_TRUE(answered);
    const auto answer = whileServing([&] {
        return SingleInstance::send(first.socketPath(), {"t", 1, 2, "next"}, 5000);
    });
    EXPECT_EQ(answer, std::optional<qint32>(1));
    // Both messages reached the handler, and the later send got its answer.
    ASSERT_EQ(received.size(), 2);
}

TEST_F(SingleInstanceTest, StaleSocketFileDoesNotBlockANewFirstInstance) {
    {
        // Leaves an empty ordinary file with the socket's name before listening. The scope closes
        // the file again.
        QFile stale(runtime.filePath("Shotlyn.socket"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    listen();
    const auto answer = whileServing([&] {
        return SingleInstance::send(first.socketPath(), {"t", 1, 2, {}}, 5000);
    });
    EXPECT_EQ(answer, std::optional<qint32>(1));
}

TEST_F(SingleInstanceTest, NobodyListeningGivesNoAnswer) {
    // Nothing listens, so the send gives up after 300 ms with no value.
    EXPECT_FALSE(SingleInstance::send(first.socketPath(), {"t", 1, 2, {}}, 300).has_value());
}

} // namespace
