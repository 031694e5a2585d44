// One call of a desktop portal method that answers through an org.freedesktop.portal.Request object.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

// Calls a method of org.freedesktop.portal.Desktop whose last argument is its options and whose answer comes
// later as the Response signal of a Request object. The Request's path is predicted from our own handle_token
// and subscribed before the call goes out, since a portal may answer before the call returns; when the call
// returns another handle, that one is heard instead, and an answer already heard is kept. The request gives
// up after its time-out (minutes by default: a dialog of the desktop may stay open) and closes the Request
// then, as it does when the caller cancels. Everything happens in slots: no loop of its own.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Success,   // response 0
        Cancelled, // response 1: the user said no
        Failed,    // response 2, or an error of the call
        TimedOut,  // no answer within the time-out
        NoPortal,  // no portal on the bus, or it lacks the interface
    };
    Q_ENUM(Outcome)

    static constexpr int kDefaultTimeoutMs = 5 * 60 * 1000;

    explicit PortalRequest(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalRequest() override;

    // The time-out the program uses: SHOTLYN_PORTAL_TIMEOUT_MS when it holds a positive number, else the
    // default.
    static int timeoutFromEnvironment();
    // "shotlyn_" and 16 random hex digits.
    static QString newHandleToken();
    // The path of the Request object a portal creates for a sender's token.
    static QString requestPath(const QString &uniqueName, const QString &token);

    // Calls interface.method(arguments..., options + handle_token); call once.
    void start(const QString &interface, const QString &method, const QVariantList &arguments,
               QVariantMap options, int timeoutMs = timeoutFromEnvironment());
    // Gives the request up without an answer and closes the Request object.
    void cancel();
    bool isActive() const { return m_active; }

signals:
    // Sent once. results: the Response's results (for Success); error: what went wrong, for the user.
    void finished(PortalRequest::Outcome outcome, const QVariantMap &results, const QString &error);

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    void onCallFinished(QDBusPendingCallWatcher *watcher);
    void onTimeout();
    bool subscribe(const QString &path);
    void unsubscribe();
    void closeRequest();
    void finish(Outcome outcome, const QVariantMap &results, const QString &error);

    QDBusConnection m_bus;
    QString m_path; // the Request object heard
    QTimer m_timeout;
    bool m_active = false;
    bool m_subscribed = false;
};
