#include "capture/X11Windows.h"

#include "imaging/BitmapImage.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Errors of requests made here come back in their replies, so a vanished window never reaches Qt's handler.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *connection() {
    // qGuiApp casts blindly: a QCoreApplication (a window-less run) is no QGuiApplication.
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t *defaultScreen(xcb_connection_t *c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString atomName(xcb_connection_t *c, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {};
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                               xcb_get_atom_name_name_length(reply.get()));
}

QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    uint32_t maxWords = 4096) {
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, maxWords), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

std::vector<uint32_t> words(const QByteArray &bytes) {
    std::vector<uint32_t> words(bytes.size() / 4);
    // An absent property gives no bytes and an empty vector no storage: memcpy takes no null pointer.
    if (!words.empty())
        memcpy(words.data(), bytes.constData(), words.size() * 4);
    return words;
}

std::vector<uint32_t> wordsProperty(xcb_connection_t *c, xcb_window_t w, const char *name, xcb_atom_t type) {
    return words(property(c, w, atom(c, name), type));
}

QStringList atomNames(xcb_connection_t *c, const std::vector<uint32_t> &atoms) {
    QStringList names;
    for (uint32_t atom : atoms)
        names << atomName(c, atom);
    return names;
}

QString title(xcb_connection_t *c, xcb_window_t w) {
    const QByteArray utf8 = property(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"));
    if (!utf8.isEmpty())
        return QString::fromUtf8(utf8);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    return reply->type == XCB_ATOM_STRING ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

// WM_CLASS holds the instance name and the class name, each ended by a zero byte.
QString windowClass(xcb_connection_t *c, xcb_window_t w) {
    const QList<QByteArray> parts = property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
    return parts.size() >= 2 ? QString::fromLatin1(parts[1]) : QString();
}

xcb_window_t topLevelAncestor(xcb_connection_t *c, xcb_window_t w, xcb_window_t root) {
    for (xcb_window_t current = w;;) {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return current;
        current = tree->parent;
    }
}

QRect frameRect(xcb_connection_t *c, xcb_window_t w, xcb_window_t root) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    const std::vector<uint32_t> extents = wordsProperty(c, w, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (extents.size() == 4) // left, right, top, bottom
        rect.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    // A window that draws its own decorations keeps a margin for its shadow around them: not part of it.
    const std::vector<uint32_t> shadow = wordsProperty(c, w, "_GTK_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (shadow.size() == 4) {
        const QRect inner = rect.adjusted(int(shadow[0]), int(shadow[2]), -int(shadow[1]), -int(shadow[3]));
        if (inner.isValid())
            rect = inner;
    }
    return rect;
}

WindowRecord readRecord(xcb_connection_t *c, xcb_window_t w, xcb_window_t root) {
    WindowRecord record;
    record.handle = w;
    record.frameWindow = topLevelAncestor(c, w, root);
    record.title = title(c, w);
    record.windowClass = windowClass(c, w);
    const std::vector<uint32_t> pid = wordsProperty(c, w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    record.processId = pid.empty() ? 0 : pid[0];
    record.frame = frameRect(c, w, root);
    record.types = atomNames(c, wordsProperty(c, w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM));
    record.states = atomNames(c, wordsProperty(c, w, "_NET_WM_STATE", XCB_ATOM_ATOM));
    const std::vector<uint32_t> owner = wordsProperty(c, w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
    record.transientFor = owner.empty() ? 0 : owner[0];
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    const std::vector<uint32_t> state = words(property(c, w, wmState, wmState));
    record.iconic = !state.empty() && state[0] == 3; // IconicState
    const std::vector<uint32_t> desktop = wordsProperty(c, w, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    record.desktop = desktop.empty() ? -1 : qint64(desktop[0]);
    return record;
}

int bitsPerPixel(xcb_connection_t *c, uint8_t depth) {
    xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(c));
    for (; it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    return 0;
}

// A rectangle of a drawable as 32-bit pixels; the true-colour layouts of depth 24 and 32 only.
QImage getImage(xcb_connection_t *c, xcb_drawable_t drawable, const QRect &rect) {
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &error));
    free(error);
    if (!reply || bitsPerPixel(c, reply->depth) != 32 ||
        xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};
    const int stride = rect.width() * 4;
    if (xcb_get_image_data_length(reply.get()) < stride * rect.height())
        return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    const uint8_t *data = xcb_get_image_data(reply.get());
    for (int y = 0; y < rect.height(); ++y)
        memcpy(image.scanLine(y), data + qsizetype(y) * stride, stride);
    return image;
}

QRect rootRect(xcb_connection_t *c) {
    const xcb_screen_t *screen = defaultScreen(c);
    return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
}

} // namespace

std::vector<WindowRecord> readClientWindows() {
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const xcb_window_t root = defaultScreen(c)->root;
    const std::vector<uint32_t> stacking =
        wordsProperty(c, root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    std::vector<WindowRecord> records;
    // The property lists the windows bottom to top.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
        records.push_back(readRecord(c, *it, root));
    return records;
}

qint64 currentDesktop() {
    xcb_connection_t *c = connection();
    if (!c)
        return -1;
    const std::vector<uint32_t> current =
        wordsProperty(c, defaultScreen(c)->root, "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
    return current.empty() ? -1 : qint64(current[0]);
}

std::vector<PickableWindow> pickableWindows() {
    return listWindows(readClientWindows(), currentDesktop());
}

bool compositionEnabled() {
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

WId activeWindow() {
    xcb_connection_t *c = connection();
    if (!c)
        return 0;
    const std::vector<uint32_t> active =
        wordsProperty(c, defaultScreen(c)->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active.empty() ? 0 : active[0];
}

WId rootWindow() {
    xcb_connection_t *c = connection();
    return c ? defaultScreen(c)->root : 0;
}

QRect windowFrameRect(WId window) {
    xcb_connection_t *c = connection();
    if (!c || window == 0)
        return {};
    const xcb_window_t root = defaultScreen(c)->root;
    return window == root ? rootRect(c) : frameRect(c, xcb_window_t(window), root);
}

void activateClientWindow(WId window) {
    xcb_connection_t *c = connection();
    if (!c)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2; // the request comes from a pager, which the window manager obeys
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_map_window(
        c, xcb_window_t(window)); // restores a minimised window under managers that ignore the message
    xcb_send_event(c, 0, defaultScreen(c)->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

bool isMinimised(WId window) {
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const WindowRecord record = readRecord(c, xcb_window_t(window), defaultScreen(c)->root);
    return isOutOfSight(record, currentDesktop());
}

QImage grabScreenRect(const QRect &rect) {
    xcb_connection_t *c = connection();
    if (!c || rect.isEmpty())
        return {};
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    const QRect visible = rect.intersected(rootRect(c));
    if (visible.isEmpty())
        return image;
    const QImage part = getImage(c, defaultScreen(c)->root, visible);
    if (part.isNull())
        return {};
    const QPoint at = visible.topLeft() - rect.topLeft();
    for (int y = 0; y < part.height(); ++y)
        memcpy(image.scanLine(at.y() + y) + at.x() * 4, part.constScanLine(y), part.width() * 4);
    return image;
}

QImage grabWindowContents(WId window) {
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr));
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return {};
    return getImage(c, xcb_window_t(window), QRect(0, 0, geometry->width, geometry->height));
}

Bitmap grabWindow(WId window) {
    return bitmapFromImage(grabScreenRect(windowFrameRect(window)));
}
