#include "capture/WindowList.h"

namespace {

constexpr int kMaxText = 260;

const QStringList &unlistedTypes() {
    static const QStringList types = {
        "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_WINDOW_TYPE_TOOLBAR",       "_NET_WM_WINDOW_TYPE_MENU",       "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND",
    };
    return types;
}

} // namespace

bool isListedWindow(const WindowRecord &record) {
    if (record.transientFor != 0 || record.states.contains("_NET_WM_STATE_SKIP_TASKBAR"))
        return false;
    for (const QString &type : record.types) {
        if (unlistedTypes().contains(type))
            return false;
    }
    return true;
}

bool isOutOfSight(const WindowRecord &record, qint64 currentDesktop) {
    if (record.iconic || record.states.contains("_NET_WM_STATE_HIDDEN"))
        return true;
    return currentDesktop >= 0 && record.desktop >= 0 && record.desktop != kAllDesktops &&
           record.desktop != currentDesktop;
}

std::vector<PickableWindow> listWindows(const std::vector<WindowRecord> &topToBottom, qint64 currentDesktop) {
    std::vector<PickableWindow> items;
    for (const WindowRecord &record : topToBottom) {
        if (!isListedWindow(record))
            continue;
        items.push_back({record.handle, record.frameWindow, record.title.left(kMaxText),
                         record.windowClass.left(kMaxText), record.processId, record.frame,
                         isOutOfSight(record, currentDesktop)});
    }
    return items;
}
