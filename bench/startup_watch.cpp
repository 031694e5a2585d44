// Starts a program and prints, in milliseconds, how long it took from the fork to the moment the first window
// the window manager lists for it (in _NET_CLIENT_LIST, with the child's _NET_WM_PID) is mapped; then kills
// the program and waits for it. Exit status 0 with the time on standard output, 1 when no window came in
// time.
//
//   startup_watch TIMEOUT_MS PROGRAM [ARGUMENT...]
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// CLOCK_MONOTONIC does not jump when the wall clock is set, so the difference between start and
// mapped is a true span in milliseconds.
double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Replies from xcb are malloc'd and are released with free when the pointer goes out of scope.
template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t internAtom(xcb_connection_t *c, const char *name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), free);
    // A failed request gives XCB_ATOM_NONE, which then matches no property, so no window is ever
    // found.
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length argument counts 32-bit units, so at most 4096 windows are read. The value length is
// in bytes, hence the division by 4: 12 bytes give 3 windows. A missing property or another format
// gives an empty list.
std::vector<xcb_window_t> clientList(xcb_connection_t *c, xcb_window_t root, xcb_atom_t list) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr),
        free);
    if (!reply || reply->format != 32)
        return {};
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    return {windows, windows + xcb_get_property_value_length(reply.get()) / 4};
}

// Matches only a single 32-bit _NET_WM_PID equal to the child's pid. exec keeps that pid, but a
// window made by a process the program starts later will not match.
bool ownedBy(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        free);
    return reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4 &&
           *static_cast<const uint32_t *>(xcb_get_property_value(reply.get())) == uint32_t(pid);
}

bool viewable(xcb_connection_t *c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), free);
    // VIEWABLE means that the window and all its ancestors are mapped.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: startup_watch TIMEOUT_MS PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    // atof gives 0 for text that is not a number, so the loop never runs and the result is exit
    // status 1.
    const double timeoutMs = atof(argv[1]);
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        fputs("startup_watch: no X display\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t listAtom = internAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
    // The window manager's changes of its client list come as property changes of the root window.
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property changes are asked for before the first client list is read, so a change made
    // between the two cannot be missed.
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_flush(c);
    // Windows listed before the fork are never taken as the child's. A window is checked only
    // once: if its pid is not yet set at that moment, it is not looked at again.
    std::set<xcb_window_t> known;
    for (xcb_window_t w : clientList(c, root, listAtom))
        known.insert(w);

    // start is taken before the fork, so the time includes fork and exec.
    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        // If exec fails, the child exits with 127; the loop then sees it end and reports that no
        // window came.
        _exit(127);
    }

    // Windows of the child that the window manager lists, each watched for its map.
    std::set<xcb_window_t> candidates;
    const auto lookAtClients = [&] {
        for (xcb_window_t w : clientList(c, root, listAtom)) {
            if (!known.insert(w).second || !ownedBy(c, w, pidAtom, child))
                continue;
            // StructureNotify brings a MapNotify event when this candidate is mapped.
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
            candidates.insert(w);
        }
        // Every candidate is queried, not only new ones, because it may have been mapped before
        // its events were asked for.
        for (xcb_window_t w : candidates) {
            if (viewable(c, w))
                return true;
        }
        return false;
    };

    double mapped = -1;
    bool childEnded = false;
    while (mapped < 0 && !childEnded && nowMs() - start < timeoutMs) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // The 20 ms limit makes the loop check the timeout and the child even when no events
        // arrive.
        poll(&fd, 1, 20);
        bool look = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            // Clearing the high bit treats events sent by other clients like those from the
            // server.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t *>(event)->atom == listAtom)
                look = true;
            if (type == XCB_MAP_NOTIFY &&
                candidates.count(reinterpret_cast<xcb_map_notify_event_t *>(event)->window))
                look = true;
            free(event);
        }
        if (look && lookAtClients())
            mapped = nowMs();
        if (xcb_connection_has_error(c))
            break;
        // WNOHANG checks without blocking; a child that has ended is reaped here.
        childEnded = waitpid(child, nullptr, WNOHANG) == child;
    }
    if (!childEnded) {
        // Only a child that is still running is killed, then waited for so it does not remain as a
        // zombie.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    xcb_disconnect(c);
    if (mapped < 0) {
        fprintf(stderr, "startup_watch: no mapped window of %s within %.0f ms\n", argv[2], timeoutMs);
        return 1;
    }
    printf("%.1f\n", mapped - start);
    return 0;
}
