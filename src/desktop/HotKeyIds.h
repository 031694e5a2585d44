// Keeps the ids of the five global hot-keys from start-up to exit.
#pragma once

#include <QString>
#include <array>

// The ids of the five global hot-keys, kept in the process: made once at start-up from the names
// "ShotlynHKID1" to "ShotlynHKID5" and released once at exit.
class HotKeyIds {
public:
    static constexpr int kCount = 5;

    void create();
    void release();
    bool created() const { return m_ids[0] != 0; }
    // The id of hot-key n (1 to 5); 0 while not created.
    quint16 id(int n) const { return n >= 1 && n <= kCount ? m_ids[n - 1] : 0; }
    // The number (1 to 5) of the hot-key registered under id; 0 for none.
    int number(quint16 id) const;
    // The ids in the order of their numbers.
    const std::array<quint16, kCount> &ids() const { return m_ids; }
    static QString name(int n) { return QStringLiteral("ShotlynHKID%1").arg(n); }

private:
    std::array<quint16, kCount> m_ids{};
};
