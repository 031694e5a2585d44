#include "desktop/HotKeyIds.h"

namespace {
// Ids in the range of string atoms, so they never collide with small numbers used elsewhere.
constexpr quint16 kFirstId = 0xC000;
} // namespace

void HotKeyIds::create() {
    for (int n = 1; n <= kCount; ++n)
        m_ids[n - 1] = quint16(kFirstId + n);
}

void HotKeyIds::release() {
    m_ids.fill(0);
}

int HotKeyIds::number(quint16 id) const {
    for (int n = 1; n <= kCount; ++n) {
        if (id != 0 && m_ids[n - 1] == id)
            return n;
    }
    return 0;
}
