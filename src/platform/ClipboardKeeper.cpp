/*
 * Keeps X11 clipboard text alive after this program exits by handing it to a detached copy of
 * itself. At exit, handOffClipboard checks that this process owns non-empty text and that no
 * clipboard manager holds the CLIPBOARD_MANAGER selection. It then starts program with
 * --keep-clipboard and the text in an environment variable. That copy runs runClipboardKeeper,
 * which claims the clipboard and quits once another owner takes it; the caller waits up to three
 * seconds to lose ownership.
 */
#include "platform/ClipboardKeeper.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <xcb/xcb.h>

#include <unistd.h>

namespace {

const char kTextVariable[] = "SHOTLYN_KEEP_CLIPBOARD";
constexpr int kHandOverMs = 3000;

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

bool clipboardManagerRuns() {
    // qGuiApp casts blindly: a QCoreApplication (a window-less run) is no QGuiApplication.
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return false;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t manager = atom(connection, "CLIPBOARD_MANAGER");
    if (manager == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

void handOffClipboard(const QString &program) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Outside X11, or when another program already owns the clipboard, there is nothing to keep.
    if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>() || !clipboard->ownsClipboard())
        return;
    const QString text = clipboard->text();
    if (text.isEmpty() || clipboardManagerRuns())
        return;
    QProcess keeper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kTextVariable), text);
    keeper.setProcessEnvironment(env);
    keeper.setProgram(program);
    keeper.setArguments({QStringLiteral("--keep-clipboard")});
    keeper.setStandardOutputFile(QProcess::nullDevice());
    keeper.setStandardErrorFile(QProcess::nullDevice());
    if (!keeper.startDetached())
        return;
    // The hand-over is done when the keeper has taken the clipboard from us.
    const QDeadlineTimer deadline(kHandOverMs);
    // Events must be processed so the keeper's claim reaches Qt and ownsClipboard turns false; a
    // keeper that never claims leaves this to the deadline.
    while (clipboard->ownsClipboard() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int runClipboardKeeper(int argc, char *argv[]) {
    // An unset variable gives empty text.
    const QByteArray text = qgetenv(kTextVariable);
    QGuiApplication app(argc, argv);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QString::fromUtf8(text));
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    // If claiming failed, exit with 1 instead of waiting on a clipboard never owned.
    if (!clipboard->ownsClipboard())
        return 1;
    return QGuiApplication::exec();
}
