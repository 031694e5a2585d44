// shotlyn --upload and the upload history: a real process against the stand-in image host.
#include "ImageHost.h"
#include "QtPrinters.h"
#include "platform/SingleInstance.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CommandLineHistory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.isRunning()) << host.error().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkdir("runtime"));
        QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(dir.filePath("a.png"), "PNG"));
    }

    QString runtimeFolder() const { return dir.filePath("runtime"); }
    QByteArray logBytes() const {
        QFile f(dir.filePath("data/Shotlyn/SendLog.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Runs shotlyn --upload a.png a.png; returns standard output.
    QString uploadTwice(QString *err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", runtimeFolder());
        env.insert("SHOTLYN_API_URL", host.baseUrl().toString());
        env.insert("SHOTLYN_SERVICE", "v2"); // the old API's requests are checked here
        env.insert("SHOTLYN_SITE_URL", host.baseUrl().toString());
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
    const QStringList first = uploadTwice(&err).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    const QStringList second = uploadTwice(&err).split('\n', Qt::SkipEmptyParts);
    const QByteArray log = logBytes();
    EXPECT_EQ(log.count("<LVItem>\r\n"), 4) << log.toStdString();
    EXPECT_EQ(log.count("</LVItem>\r\n"), 4);
    ASSERT_EQ(first.size() + second.size(), 4);
    qsizetype at = 0;
    for (const QString &url : first + second) {
        at = log.indexOf("  <URL>" + url.toUtf8() + "</URL>\r\n", at);
        EXPECT_GE(at, 0) << url.toStdString();
    }
    EXPECT_TRUE(log.contains("<Delete URL>" + host.baseUrl().toString().toUtf8()));
    EXPECT_TRUE(log.contains("  <Filename></Filename>\r\n"));
}

TEST_F(CommandLineHistory, WhileAnotherInstanceRunsUploadsAreNotLogged) {
    SingleInstance running("Shotlyn", runtimeFolder());
    ASSERT_TRUE(running.tryLock());
    QString err;
    const QString out = uploadTwice(&err);
    EXPECT_EQ(out.count('\n'), 2);
    EXPECT_EQ(err.count("not logged"), 1) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("data/Shotlyn/SendLog.log")));
}

} // namespace
