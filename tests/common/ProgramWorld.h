#pragma once

// Helpers for tests that run the real program as a user would: a private world of folders and environment,
// external tools, and waiting for something to happen.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

// Runs a tool (xdotool, xprop, xclip, ...) to its end and returns what it printed.
inline QString runTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Polls until the condition holds or the time is up.
template <typename F> bool waitFor(F condition, int ms = 15000) {
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// One user's world: a private runtime folder, a data folder with Shotlyn's folder in it, a working folder,
// and an environment in which no upload leaves the machine (the service URLs name a closed loopback port).
class ProgramWorld {
public:
    ProgramWorld() {
        QDir(root.path()).mkpath("runtime");
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(root.path()).mkpath("data/Shotlyn");
        QDir(root.path()).mkpath("work");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CONFIG_HOME", path("config")); // start-at-logon entries stay in the world
        env.insert("SHOTLYN_API_URL", "http://127.0.0.1:9");
        env.insert("SHOTLYN_SITE_URL", "http://127.0.0.1:9");
        env.insert("QT_QPA_PLATFORM", "xcb");
    }

    QString path(const QString &relative) const { return root.filePath(relative); }
    QString settingsPath() const { return path("data/Shotlyn/settings.xml"); }

    // settings.xml with these item lines between the node lines.
    bool writeSettings(const QByteArray &items) const {
        QFile f(settingsPath());
        return f.open(QIODevice::WriteOnly) && f.write("<settings>\n" + items + "</settings>\n") > 0;
    }

    // A process of the program in this world, started in the working folder.
    void prepare(QProcess &process) const {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(path("work"));
    }

    QTemporaryDir root;
    QProcessEnvironment env;
};
