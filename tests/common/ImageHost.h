// Runs a stand-in host script on a loopback port for tests and talks to its control requests.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QUrl>

// The stand-in image host (tools/imagehost), or another stand-in host started the same way, as a child
// process on a free loopback port: the real peer of the service tests. It ends with this object, and also
// when the test program dies.
class ImageHost {
public:
    struct Reply {
        int status = 0; // 0: no answer
        QByteArray body;
    };

    explicit ImageHost(const QStringList &extraArgs = {})
        : ImageHost(QStringLiteral(SHOTLYN_IMAGEHOST), extraArgs) {}

    // Another stand-in host with the same command line and control requests (SHOTLYN_CUSTOMHOST).
    ImageHost(const QString &script, const QStringList &extraArgs) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args{script, QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--exit-with-parent")};
        process_.start(QStringLiteral("/usr/bin/python3"), args + extraArgs);
        port_ = waitForReady();
    }

    ~ImageHost() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    ImageHost(const ImageHost &) = delete;
    ImageHost &operator=(const ImageHost &) = delete;

    bool isRunning() const { return port_ != 0; }
    QString error() const { return error_; }
    quint16 port() const { return port_; }
    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_)); }

    // Every request the host received since the start or the last Reset(), oldest first.
    QJsonArray requests() const {
        return QJsonDocument::fromJson(send("GET", "/_control/requests").body).array();
    }

    bool reset() const { return send("POST", "/_control/reset").status == 200; }

    // Changes failure switches, e.g. {"fail_status": 500} or {"delay_ms": 2000}; false for an unknown one.
    bool configure(const QJsonObject &switches) const {
        return send("POST", "/_control/config", QJsonDocument(switches).toJson(QJsonDocument::Compact))
                   .status == 200;
    }

    // One plain HTTP/1.0 exchange on a fresh connection; headers are "Name: value" lines.
    Reply send(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
               const QList<QByteArray> &headers = {}) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket.waitForConnected(5000)) {
            return {};
        }
        QByteArray head =
            method + ' ' + target + " HTTP/1.0\r\nContent-Length: " + QByteArray::number(body.size());
        for (const QByteArray &header : headers)
            head += "\r\n" + header;
        socket.write(head + "\r\n\r\n" + body);
        QByteArray answer;
        while (socket.waitForReadyRead(30000)) {
            answer += socket.readAll();
        }
        answer += socket.readAll();
        const qsizetype split = answer.indexOf("\r\n\r\n");
        if (!answer.startsWith("HTTP/") || split < 0) {
            return {};
        }
        return {answer.mid(answer.indexOf(' ') + 1, 3).toInt(), answer.mid(split + 4)};
    }

private:
    quint16 waitForReady() {
        if (!process_.waitForStarted(10000)) {
            error_ = process_.errorString();
            return 0;
        }
        const QDeadlineTimer deadline(15000);
        while (!process_.canReadLine() && !deadline.hasExpired()) {
            if (!process_.waitForReadyRead(int(deadline.remainingTime()))) {
                break;
            }
        }
        const QByteArray line = process_.readLine().trimmed();
        const quint16 port = line.startsWith("READY ") ? line.mid(6).toUShort() : 0;
        if (port == 0) {
            error_ = QStringLiteral("the image host did not get ready: ") + QString::fromUtf8(line);
        }
        return port;
    }

    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};
