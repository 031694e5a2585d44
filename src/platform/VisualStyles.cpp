#include "platform/VisualStyles.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>
#include <cmath>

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

// The contrast the program's own colour choices aim at: above the guidelines' 4.5, as the anti-aliased edges
// of thin strokes come out paler than the colour itself.
constexpr qreal kTextMargin = 5;

QString &activeName() {
    static QString name;
    return name;
}

QColor blackOrWhiteOn(const QColor &background) {
    return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

QPalette makePalette(const Style &s) {
    const QColor window(s.window), base(s.base), text(s.text), accent(s.accent);
    const bool dark = window.lightness() < 128;
    // Built from the button and window colours alone, so the bevel shades (Light, Mid, Dark, Shadow) belong
    // to this style and nothing is left over from the style before.
    QPalette p(dark ? window.lighter(112) : window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? base.lighter(115) : base.darker(104));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    // Selected rows and a toggle that is down show their text on the accent: a middle accent is darkened or
    // lightened until that text stands out.
    const QColor highlightedText = blackOrWhiteOn(accent);
    p.setColor(QPalette::Highlight, readableOn(accent, highlightedText, kTextMargin));
    p.setColor(QPalette::HighlightedText, highlightedText);
    p.setColor(QPalette::Link,
               readableOn(dark ? accent.lighter(130) : accent.darker(120), window, kTextMargin));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dark ? text.darker(160) : text.lighter(250));
    const QColor disabled = dark ? text.darker(200) : QColor(s.window).darker(160);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

// Keeps a window white while the application's style is light, and gives it back the style's colour while
// the style is dark; only the window colour is the window's own, every other role follows the style.
class WhiteSurface : public QObject {
public:
    explicit WhiteSurface(QWidget *window) : QObject(window) {
        window->setAutoFillBackground(true);
        window->installEventFilter(this);
        paint(window);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ApplicationPaletteChange)
            paint(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void paint(QWidget *window) {
        QPalette surface; // the application's colours, none of them the window's own yet
        if (QApplication::palette().color(QPalette::Window).lightness() >= 128)
            surface.setColor(QPalette::Window, Qt::white);
        window->setPalette(surface);
    }
};

// Draws a widget's text in a wanted colour, moved where needed to stay readable on the window colour behind
// the widget; a change of style reaches the widget as a change of its palette.
class ReadableText : public QObject {
public:
    explicit ReadableText(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }

    void setWanted(QWidget *widget, const QColor &wanted) {
        m_wanted = wanted;
        recolour(widget);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::PaletteChange)
            recolour(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void recolour(QWidget *widget) const {
        const QColor readable = readableOn(m_wanted, widget->palette().color(QPalette::Window), kTextMargin);
        if (widget->palette().color(QPalette::Active, QPalette::WindowText) == readable)
            return;
        QPalette own; // only the text colour is the widget's own, the rest follows its window
        own.setColor(QPalette::Active, QPalette::WindowText, readable);
        own.setColor(QPalette::Inactive, QPalette::WindowText, readable);
        widget->setPalette(own);
    }

    QColor m_wanted;
};

double linearChannel(double value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color) {
    const QColor rgb = color.toRgb();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green()) +
           0.0722 * linearChannel(rgb.blue());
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

void useWhiteSurface(QWidget *window) {
    new WhiteSurface(window);
}

void keepTextReadable(QWidget *widget, const QColor &color) {
    ReadableText *text = nullptr;
    for (QObject *child : widget->children()) {
        if ((text = dynamic_cast<ReadableText *>(child)))
            break;
    }
    if (!text)
        text = new ReadableText(widget);
    text->setWanted(widget, color);
}

qreal contrastRatio(const QColor &a, const QColor &b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &color, const QColor &background, qreal ratio) {
    const QColor target = blackOrWhiteOn(background);
    constexpr int kSteps = 32;
    const QColor from = color.toRgb();
    QColor moved = from;
    for (int step = 1; step <= kSteps && contrastRatio(moved, background) < ratio; ++step) {
        const auto mix = [step](int a, int b) { return a + (b - a) * step / kSteps; };
        moved = QColor(mix(from.red(), target.red()), mix(from.green(), target.green()),
                       mix(from.blue(), target.blue()));
    }
    return moved;
}

} // namespace visualstyles
