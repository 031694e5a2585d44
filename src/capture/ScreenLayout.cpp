#include "capture/ScreenLayout.h"

#include <algorithm>
#include <array>

QRect overlayRect(const ScreenLayout &layout, bool usePrimary) {
    const QList<Monitor> monitors = layout.monitors();
    if (monitors.isEmpty())
        return {};
    if (usePrimary) {
        const auto primary =
            std::find_if(monitors.begin(), monitors.end(), [](const Monitor &m) { return m.primary; });
        return primary != monitors.end() ? primary->geometry : monitors.front().geometry;
    }
    QRect desktop;
    for (const Monitor &monitor : monitors)
        desktop |= monitor.geometry;
    return desktop;
}

void darkenBitmap(Bitmap &bitmap, int amount) {
    amount = std::clamp(amount, 0, 255);
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = uint8_t(v - v * amount / 255);
    uint8_t *bytes = bitmap.bits();
    const size_t count = size_t(bitmap.stride()) * size_t(std::max(bitmap.height(), 0));
    for (size_t i = 0; i < count; ++i)
        bytes[i] = table[bytes[i]];
}
