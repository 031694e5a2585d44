// shotlyn --upload and the upload history: a real process against the stand-in image host.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "SingleInstance.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CommandLineHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.IsRunning()) << host.Error().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkdir("runtime"));
        QFile::setPermissions(RuntimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(dir.filePath("a.png"), "PNG"));
    }

    QString RuntimeFolder() const { return dir.filePath("runtime"); }
    QByteArray Log() const {
        QFile f(dir.filePath("data/Shotlyn/SendLog.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs shotlyn --upload a.png a.png; returns standard output.
    QString UploadTwice(QString *err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", RuntimeFolder());
        env.insert("SHOTLYN_API_URL", host.BaseUrl().toString());
        env.insert("SHOTLYN_SITE_URL", host.BaseUrl().toString());
        env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
        env.remove("DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(SHOTLYN_BINARY, {"--upload", "a.png", "a.png"});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        *err = QString::fromLocal8Bit(p.readAllStandardError());
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    ImageHost host;
    QTemporaryDir dir;
};

TEST_F(CommandLineHistory, UploadsAreAppendedToTheHistory) {
    QString err;
    const QStringList first = UploadTwice(&err).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    const QStringList second = UploadTwice(&err).split('\n', Qt::SkipEmptyParts);
    const QByteArray log = Log();
    EXPECT_EQ(log.count("<LVItem>\r\n"), 4) << log.toStdString();
    EXPECT_EQ(log.count("</LVItem>\r\n"), 4);
    ASSERT_EQ(first.size() + second.size(), 4);
    qsizetype at = 0;
    for (const QString &url : first + second) {
        at = log.indexOf("  <URL>" + url.toUtf8() + "</URL>\r\n", at);
        EXPECT_GE(at, 0) << url.toStdString();
    }
    EXPECT_TRUE(log.contains("<Delete URL>" + host.BaseUrl().toString().toUtf8()));
    EXPECT_TRUE(log.contains("  <Filename></Filename>\r\n"));
}

TEST_F(CommandLineHistory, WhileAnotherInstanceRunsUploadsAreNotLogged) {
    TSingleInstance running("Shotlyn", RuntimeFolder());
    ASSERT_TRUE(running.TryLock());
    QString err;
    const QString out = UploadTwice(&err);
    EXPECT_EQ(out.count('\n'), 2);
    EXPECT_EQ(err.count("not logged"), 1) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("data/Shotlyn/SendLog.log")));
}

} // namespace
