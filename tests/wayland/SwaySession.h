// Helpers for tests in the private sway session of tests/wayland/with-sway: a window of known pixels, the
// compositor's seat and tree, and pixel comparisons.
#pragma once

#include "ProgramWorld.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <functional>

// The pattern window's colour at a point of the output: every pixel tells where it came from.
inline QRgb patternAt(int x, int y) {
    return qRgb(x % 256, y % 256, ((x / 256) * 32 + (y / 256) * 8 + 16) % 256);
}

// A full-screen window titled "Pattern" that shows patternAt() and prints "press X Y" and "release X Y" for
// each left button press and release (window coordinates), so a test can see where the seat's pointer went.
// With "--windowed" it asks for 800x600 and leaves the rest to the compositor.
inline int runPatternWindow(int argc, char **argv) {
    QApplication app(argc, argv);
    struct PatternWindow : QWidget {
        void paintEvent(QPaintEvent *) override {
            QImage picture(size(), QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x)
                    line[x] = patternAt(x, y);
            }
            QPainter(this).drawImage(0, 0, picture);
        }
        void report(const char *what, QMouseEvent *event) {
            std::printf("%s %d %d\n", what, event->position().toPoint().x(), event->position().toPoint().y());
            std::fflush(stdout);
        }
        void mousePressEvent(QMouseEvent *event) override { report("press", event); }
        void mouseReleaseEvent(QMouseEvent *event) override { report("release", event); }
    } window;
    window.setWindowTitle("Pattern");
    if (app.arguments().contains("--windowed")) {
        window.resize(800, 600);
        window.show();
    } else {
        window.showFullScreen();
    }
    return app.exec();
}

// Runs swaymsg with these arguments; true when sway did it.
inline bool swaymsg(const QStringList &args) {
    QProcess p;
    p.start("swaymsg", args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The first window of sway's tree with this name, or an empty object.
inline QJsonObject swayWindow(const QString &name) {
    const std::function<QJsonObject(const QJsonObject &)> find = [&](const QJsonObject &node) {
        if (node.value("name").toString() == name && node.contains("pid"))
            return node;
        for (const char *children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(children).toArray()) {
                const QJsonObject found = find(child.toObject());
                if (!found.isEmpty())
                    return found;
            }
        }
        return QJsonObject();
    };
    return find(QJsonDocument::fromJson(runTool("swaymsg", {"-t", "get_tree", "-r"}).toUtf8()).object());
}

// Each window of sway's tree, one a line: name, rectangle, whether it is visible and full-screen; for
// messages.
inline std::string describeWindows() {
    QString text;
    const std::function<void(const QJsonObject &)> describe = [&](const QJsonObject &node) {
        if (node.contains("pid")) {
            const QJsonObject r = node.value("rect").toObject();
            text += QString("\n  \"%1\" %2,%3 %4x%5%6%7")
                        .arg(node.value("name").toString())
                        .arg(r.value("x").toInt())
                        .arg(r.value("y").toInt())
                        .arg(r.value("width").toInt())
                        .arg(r.value("height").toInt())
                        .arg(node.value("visible").toBool() ? " visible" : " hidden")
                        .arg(node.value("fullscreen_mode").toInt() ? " full-screen" : "");
        }
        for (const char *children : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(children).toArray())
                describe(child.toObject());
    };
    describe(QJsonDocument::fromJson(runTool("swaymsg", {"-t", "get_tree", "-r"}).toUtf8()).object());
    return ("windows:" + text).toStdString();
}

// Where sway shows the window: its rectangle on the output when it is visible, else an empty one.
inline QRect shownRect(const QString &name) {
    const QJsonObject window = swayWindow(name);
    if (!window.value("visible").toBool())
        return {};
    const QJsonObject r = window.value("rect").toObject();
    return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(),
                 r.value("height").toInt());
}

// The whole output as grim reads it from the compositor.
inline QImage grimOutput() {
    QProcess grim;
    grim.start("grim", {"-t", "png", "-"});
    grim.waitForFinished(10000);
    return QImage::fromData(grim.readAllStandardOutput(), "PNG");
}

// How many pixels of the picture differ from the pattern's pixels of that area of the output, and the first.
struct PatternDifference {
    int wrong = 0;
    QPoint first{-1, -1};
};
inline PatternDifference compareWithPattern(const QImage &picture, const QRect &area) {
    PatternDifference d;
    if (picture.size() != area.size())
        return {area.width() * area.height(), {0, 0}};
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xFFFFFF) != (patternAt(area.x() + x, area.y() + y) & 0xFFFFFF)) {
                if (d.wrong++ == 0)
                    d.first = {x, y};
            }
        }
    }
    return d;
}

// The pattern window, started from this very test program ("--pattern"), shown full-screen on the output or,
// windowed, where sway's rules put it: over the whole output.
class PatternClient {
public:
    enum Mode { FullScreen, Windowed };
    explicit PatternClient(Mode mode = FullScreen) {
        m_process.start(QFile::symLinkTarget("/proc/self/exe"), mode == FullScreen
                                                                    ? QStringList{"--pattern"}
                                                                    : QStringList{"--pattern", "--windowed"});
        m_shown = m_process.waitForStarted() &&
                  waitFor([] { return shownRect("Pattern") == QRect(0, 0, 800, 600); });
    }
    ~PatternClient() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool isShown() const { return m_shown; }
    // Waits until the compositor shows the whole pattern.
    bool waitUntilPainted() {
        return waitFor([] { return compareWithPattern(grimOutput(), QRect(0, 0, 800, 600)).wrong == 0; });
    }
    // What the window printed since the last call.
    QString readOutput() { return QString::fromUtf8(m_process.readAllStandardOutput()); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    bool m_shown = false;
};

// Moves and presses the seat's pointer as a device would, through the FIFO of with-sway's virtual pointer,
// one command a line ("move X Y" in output pixels, "press", "release" of the left button), a moment apart.
inline bool movePointer(const QStringList &commands) {
    QFile fifo(qEnvironmentVariable("WITH_SWAY_POINTER"));
    if (!fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    for (const QString &command : commands) {
        if (fifo.write((command + '\n').toUtf8()) <= 0)
            return false;
        QThread::msleep(30);
    }
    return true;
}

// A left-button drag in output coordinates, passing half-way on its way.
inline bool dragWithPointer(QPoint from, QPoint to) {
    const auto move = [](QPoint p) { return QString("move %1 %2").arg(p.x()).arg(p.y()); };
    return movePointer({move(from), "press", move((from + to) / 2), move(to), "release"});
}
