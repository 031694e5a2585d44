#include "VisualStyles.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace visualstyles {
namespace {

struct Style {
    const char *name;
    QRgb window; // window and button faces
    QRgb base;   // text fields and lists
    QRgb text;
    QRgb accent; // selection and links
};

// Dark styles have light text; the accent carries each style's colour.
constexpr Style kStyles[] = {
    {"Amakrits", 0x2b2b2b, 0x1f1f1f, 0xe6e6e6, 0xd17a22},
    {"Amethyst Kamri", 0x3a3145, 0x2c2535, 0xece6f2, 0x9b6fcf},
    {"Aqua Graphite", 0x3c3f41, 0x2e3032, 0xe8e8e8, 0x2fa4c8},
    {"Aqua Light Slate", 0xe4e9ed, 0xffffff, 0x1c2833, 0x2fa4c8},
    {"Auric", 0x34302a, 0x26231f, 0xf0e8d8, 0xd4a933},
    {"Carbon", 0x262626, 0x1a1a1a, 0xdddddd, 0x5a8dd6},
    {"Charcoal Dark Slate", 0x31363b, 0x232629, 0xeff0f1, 0x3daee9},
    {"Cobalt XEMedia", 0x1f2a3a, 0x16202d, 0xe2e9f3, 0x2d6fd6},
    {"Cyan Dusk", 0x2d3a40, 0x222d32, 0xe3f1f4, 0x22b8cf},
    {"Cyan Night", 0x1b2226, 0x12181b, 0xd8eef2, 0x10a3b8},
    {"Emerald Light Slate", 0xe3ebe7, 0xffffff, 0x1b2a22, 0x2e9e63},
    {"Golden Graphite", 0x3b3a36, 0x2d2c29, 0xeeeadf, 0xc9a227},
    {"Iceberg Classico", 0xe8f0f5, 0xffffff, 0x15222c, 0x5b9bd5},
    {"Lavender Classico", 0xece8f3, 0xffffff, 0x231d2e, 0x8a6cc2},
    {"Metro Black", 0x1d1d1d, 0x111111, 0xffffff, 0x1ba1e2},
    {"Metro Blue", 0xdde8f5, 0xffffff, 0x10243a, 0x1e6fc9},
    {"Metro Green", 0xe0f0e3, 0xffffff, 0x12301a, 0x339933},
    {"Ruby Graphite", 0x3b3536, 0x2d2829, 0xf0e4e6, 0xc23b4e},
    {"Sapphire Kamri", 0x2c3245, 0x222736, 0xe6eaf5, 0x3f6ad8},
    {"Slate Classico", 0xe6e8eb, 0xffffff, 0x1e2328, 0x607d8b},
    {"Smokey Quartz Kamri", 0x3f3a3a, 0x302c2c, 0xefe9e6, 0xa88b7d},
    {"Turquoise Gray", 0xe9eded, 0xffffff, 0x202828, 0x1aa39a},
};

QString &activeName() {
    static QString name;
    return name;
}

QPalette makePalette(const Style &s) {
    const QColor window(s.window), base(s.base), text(s.text), accent(s.accent);
    const bool dark = window.lightness() < 128;
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? base.lighter(115) : base.darker(104));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, dark ? window.lighter(120) : window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, accent.lightness() < 150 ? Qt::white : Qt::black);
    p.setColor(QPalette::Link, dark ? accent.lighter(130) : accent.darker(120));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? text.darker(160) : text.lighter(250));
    const QColor disabled = dark ? text.darker(200) : QColor(s.window).darker(160);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

QStringList names() {
    QStringList names;
    for (const Style &s : kStyles)
        names.append(QString::fromLatin1(s.name));
    return names;
}

bool apply(const QString &name) {
    for (const Style &s : kStyles) {
        if (name != QLatin1String(s.name))
            continue;
        // The style active already: setting it again would only polish every widget once more.
        if (name == activeName())
            return true;
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        QApplication::setPalette(makePalette(s));
        activeName() = name;
        return true;
    }
    return false;
}

QString active() {
    return activeName();
}

} // namespace visualstyles
