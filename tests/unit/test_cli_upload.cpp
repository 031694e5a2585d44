// shotlyn --upload as a script sees it: a real process against the stand-in image host, no display.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class CommandLineUpload : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.isRunning()) << host.error().toStdString(); }

    Outcome upload(const QStringList &args, const QUrl &api, int timeoutMs = 60000) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", runtime.path()); // private, as a desktop session has
        env.insert("SHOTLYN_API_URL", api.toString());
        env.insert("SHOTLYN_SITE_URL", api.toString());
        env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(SHOTLYN_BINARY, args);
        EXPECT_TRUE(p.waitForFinished(timeoutMs));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // A real PNG, named relative to the working folder.
    QString png(const QString &name) {
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(dir.filePath(name), "PNG"));
        return name;
    }

    ImageHost host;
    QTemporaryDir dir;
    QTemporaryDir runtime;
};

TEST_F(CommandLineUpload, PrintsOneDirectLinkPerFileInOrder) {
    const Outcome run = upload({"--upload", png("first.png"), png("second.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(host.baseUrl().toString() + "/") && line.endsWith(".png"))
            << line.toStdString();
    const QJsonArray requests = host.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].toObject()["query"].toObject()["name"].toString(), "first.png_Shotlyn");
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST_F(CommandLineUpload, AFailedFileIsNamedAndMakesTheStatusNonZero) {
    const Outcome run = upload({"--upload", "missing.png", png("good.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.count('\n'), 1);
    EXPECT_TRUE(run.err.contains("File error: " + dir.filePath("missing.png"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(dir.filePath("missing.png") + ": not uploaded"));
}

TEST_F(CommandLineUpload, AServiceThatIsDownIsReported) {
    ASSERT_TRUE(host.configure({{"drop_connection", true}}));
    const Outcome dropped = upload({"--upload", png("a.png")}, host.baseUrl());
    EXPECT_EQ(dropped.exitCode, 1);
    EXPECT_TRUE(dropped.err.contains("Send Error: ")) << dropped.err.toStdString();
    EXPECT_TRUE(dropped.out.isEmpty());

    const Outcome refused = upload({"--upload", png("b.png")}, QUrl("http://127.0.0.1:9"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Send Error: "));
}

TEST_F(CommandLineUpload, HelpVersionAndUsage) {
    const Outcome help = upload({"--help"}, host.baseUrl());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--upload FILE..."));
    EXPECT_EQ(upload({"--version"}, host.baseUrl()).out, "Shotlyn 3.1\n");
    EXPECT_EQ(upload({"--upload"}, host.baseUrl()).exitCode, 2);
}

} // namespace
