/*
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested. The handler writes the signal number
 * as one byte into one end of a non-blocking socket pair. A QSocketNotifier on the other end wakes
 * the event loop, whose slot reads every waiting byte and emits once per byte.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end is used from the signal handler, where only async-signal-safe calls are allowed.
int gSignalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signalNumber) {
    // Kept and restored because write may change errno under code that the signal interrupted.
    const int saved = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by one of these signals resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default handling comes back before the sockets close, so the handler never writes to a
    // closed descriptor.
    for (int signalNumber : kSignals)
        ::signal(signalNumber, SIG_DFL);
    if (gSignalPipe[0] >= 0) {
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
}

void TerminationSignals::onReadable() {
    char byte = 0;
    // The socket is non-blocking, so the loop stops once it is drained; signals that arrive before
    // the notifier fires each give their own emit.
    while (::read(gSignalPipe[1], &byte, 1) == 1)
        emit terminationRequested(int(byte));
}
