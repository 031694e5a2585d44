#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTcpSocket>

// The stand-in g15daemon (tools/g15daemon) as a child process on free loopback ports: the real peer of the
// keyboard applet's tests. Its control port presses keys and tells what the daemon received.
class G15Daemon {
public:
    G15Daemon() {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(SHOTLYN_G15DAEMON), QStringLiteral("--port"), QStringLiteral("0"),
                         QStringLiteral("--exit-with-parent")});
        if (!m_process.waitForStarted(10000))
            return;
        const QDeadlineTimer deadline(15000);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        if (words.size() != 3 || words[0] != "READY")
            return;
        m_port = words[1].toUShort();
        m_control.connectToHost(QStringLiteral("127.0.0.1"), words[2].toUShort());
        m_control.waitForConnected(10000);
    }

    ~G15Daemon() { kill(); }

    G15Daemon(const G15Daemon &) = delete;
    G15Daemon &operator=(const G15Daemon &) = delete;

    bool isRunning() const { return m_port != 0 && m_control.state() == QAbstractSocket::ConnectedState; }
    quint16 port() const { return m_port; }
    QByteArray address() const { return "127.0.0.1:" + QByteArray::number(m_port); }

    // One control command and its one-line answer.
    QByteArray ask(const QByteArray &line) {
        m_control.write(line + '\n');
        m_control.waitForBytesWritten(10000);
        const QDeadlineTimer deadline(10000);
        while (!m_control.canReadLine() && m_control.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return m_control.readLine().trimmed();
    }

    int frameCount() { return ask("frames").toInt(); }
    QByteArray frame(int index) { return QByteArray::fromHex(ask("frame " + QByteArray::number(index))); }
    int clientCount() { return ask("clients").toInt(); }

    // Ends the daemon as a crash would: its clients' connections drop.
    void kill() {
        m_control.abort();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QTcpSocket m_control;
    quint16 m_port = 0;
};
