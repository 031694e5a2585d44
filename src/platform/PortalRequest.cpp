#include "platform/PortalRequest.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace {
Q_LOGGING_CATEGORY(lcPortal, "shotlyn.portal", QtWarningMsg)

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Errors that say the portal (or the interface asked for) is not there at all.
bool isMissingPortal(const QDBusError &error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
        return true;
    default:
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}
} // namespace

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &PortalRequest::onTimeout);
}

// A request dropped while it runs is closed, so no dialog of the desktop stays behind for nobody.
PortalRequest::~PortalRequest() {
    if (m_active)
        cancel();
}

int PortalRequest::timeoutFromEnvironment() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("SHOTLYN_PORTAL_TIMEOUT_MS", &ok);
    return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

QString PortalRequest::newHandleToken() {
    return QStringLiteral("shotlyn_%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

QString PortalRequest::requestPath(const QString &uniqueName, const QString &token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void PortalRequest::start(const QString &interface, const QString &method, const QVariantList &arguments,
                          QVariantMap options, int timeoutMs) {
    m_active = true;
    if (!m_bus.isConnected()) {
        finish(Outcome::NoPortal, {}, QStringLiteral("no session bus"));
        return;
    }
    const QString token = newHandleToken();
    options.insert(QStringLiteral("handle_token"), token);
    if (!subscribe(requestPath(m_bus.baseService(), token))) {
        finish(Outcome::Failed, {}, m_bus.lastError().message());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    call.setArguments(QVariantList(arguments) << options);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::onCallFinished);
    m_timeout.start(timeoutMs);
    qCDebug(lcPortal) << "called" << interface << method << "expecting" << m_path;
}

void PortalRequest::cancel() {
    if (!m_active)
        return;
    closeRequest();
    unsubscribe();
    m_timeout.stop();
    m_active = false;
}

void PortalRequest::onCallFinished(QDBusPendingCallWatcher *watcher) {
    watcher->deleteLater();
    if (!m_active)
        return; // answered already, or given up
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        qCDebug(lcPortal) << "call failed:" << error.name() << error.message();
        if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
            error.type() == QDBusError::TimedOut) {
            onTimeout();
            return;
        }
        finish(isMissingPortal(error) ? Outcome::NoPortal : Outcome::Failed, {}, error.message());
        return;
    }
    // Older portals choose the path themselves; the answer then comes there.
    const QString handle = reply.value().path();
    if (handle != m_path) {
        qCDebug(lcPortal) << "the portal answers at" << handle;
        unsubscribe();
        if (!subscribe(handle))
            finish(Outcome::Failed, {}, m_bus.lastError().message());
    }
}

void PortalRequest::onResponse(uint response, const QVariantMap &results) {
    if (!m_active)
        return;
    qCDebug(lcPortal) << "response" << response;
    switch (response) {
    case 0:
        finish(Outcome::Success, results, {});
        break;
    case 1:
        finish(Outcome::Cancelled, results, {});
        break;
    default:
        finish(Outcome::Failed, results, {});
        break;
    }
}

void PortalRequest::onTimeout() {
    if (!m_active)
        return;
    closeRequest();
    finish(Outcome::TimedOut, {}, {});
}

bool PortalRequest::subscribe(const QString &path) {
    m_path = path;
    m_subscribed = m_bus.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this,
                                 SLOT(onResponse(uint, QVariantMap)));
    return m_subscribed;
}

void PortalRequest::unsubscribe() {
    if (m_subscribed)
        m_bus.disconnect(kService, m_path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_subscribed = false;
}

// The Request ends the desktop's dialog; its answer is not awaited.
void PortalRequest::closeRequest() {
    if (m_path.isEmpty() || !m_bus.isConnected())
        return;
    m_bus.asyncCall(
        QDBusMessage::createMethodCall(kService, m_path, kRequestInterface, QStringLiteral("Close")));
}

void PortalRequest::finish(Outcome outcome, const QVariantMap &results, const QString &error) {
    unsubscribe();
    m_timeout.stop();
    m_active = false;
    emit finished(outcome, results, error);
}
