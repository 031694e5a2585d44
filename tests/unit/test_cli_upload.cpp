// shotlyn --upload as a script sees it: a real process against the stand-in image host, no display.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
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

    Outcome upload(const QStringList &args, const QUrl &api, int timeoutMs = 60000,
                   const QList<QPair<QString, QString>> &settings = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", runtime.path()); // private, as a desktop session has
        env.insert("SHOTLYN_API_URL", api.toString());
        env.insert("SHOTLYN_SITE_URL", api.toString());
        env.insert("SHOTLYN_ANON_KEY", "0123456789abcdef0123456789abcdef");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (const auto &[name, value] : settings)
            env.insert(name, value);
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

// libcurl is loaded by name on the first request; a damaged or missing one fails the upload with a reason.
TEST_F(CommandLineUpload, AnHttpLibraryThatCannotBeLoadedIsNamed) {
    const QString libraries = dir.filePath("libs");
    ASSERT_TRUE(QDir().mkpath(libraries));
    QFile fake(libraries + "/libcurl.so.4");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a library");
    fake.close();
    const Outcome run = upload({"--upload", png("first.png")}, host.baseUrl(), 60000,
                               {{"LD_LIBRARY_PATH", libraries}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("The HTTP library libcurl could not be loaded: " + libraries + "/libcurl.so.4"))
        << run.err.toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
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

// Every upload record the history holds, as the log file has it.
QString historyText(const QTemporaryDir &dir) {
    QDirIterator files(dir.filePath("data"), {"SendLog.log"}, QDir::Files, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return {};
    QFile log(files.next());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

TEST_F(CommandLineUpload, OnlyWebLinksArePrintedOrKept) {
    const QList<QPair<QString, QString>> badOriginals = {
        {"a:b", "no web link"},
        {"httpxyz:evil", "no web link"},
        {"file:///etc/passwd", "no web link"},
        {"javascript:alert(1)", "no web link"},
        {"http:///nohost.png", "no web link"},
        {"https://ok.example/a b.png", "no web link"},
        {"", "no link"},
    };
    for (const auto &[original, reason] : badOriginals) {
        SCOPED_TRACE(original.toStdString());
        ASSERT_TRUE(host.configure({{"original_override", original}}));
        const Outcome run = upload({"--upload", png("a.png")}, host.baseUrl());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("Send Error: the service's answer holds " + reason))
            << run.err.toStdString();
    }
    EXPECT_FALSE(historyText(dir).contains("passwd"));

    // A good picture link with a bad page and delete link: the upload counts, the bad links go nowhere.
    ASSERT_TRUE(host.configure({{"original_override", QJsonValue::Null},
                                {"delete_page_override", "file:///home/user/.bashrc"},
                                {"page_override", "javascript:alert(1)"}}));
    const Outcome run = upload({"--upload", png("b.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(host.baseUrl().toString() + "/")) << run.out.toStdString();
    const QString history = historyText(dir);
    EXPECT_TRUE(history.contains(run.out.trimmed())) << history.toStdString();
    EXPECT_FALSE(history.contains("bashrc"));
}

TEST_F(CommandLineUpload, PlainHttpEndpointsOffThisMachineAreRefusedByName) {
    for (const QString name : {"SHOTLYN_API_URL", "SHOTLYN_WEB_URL", "SHOTLYN_SITE_URL"}) {
        const Outcome run =
            upload({"--upload", png("a.png")}, host.baseUrl(), 60000, {{name, "http://images.example.com"}});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(name + "=http://images.example.com is refused"))
            << run.err.toStdString();
    }
    EXPECT_TRUE(host.requests().isEmpty());
}

TEST_F(CommandLineUpload, FailuresSayWhy) {
    ASSERT_TRUE(host.configure({{"maintenance", true}}));
    Outcome run = upload({"--upload", png("a.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(dir.filePath("a.png") +
                                 ": not uploaded: the image service is down for scheduled "
                                 "maintenance"))
        << run.err.toStdString();

    ASSERT_TRUE(host.configure({{"maintenance", false}, {"endless_answer", true}}));
    run = upload({"--upload", png("b.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Send Error: The answer is larger than 4 MiB")) << run.err.toStdString();

    ASSERT_TRUE(host.configure({{"endless_answer", false},
                                {"redirect_to", QStringLiteral("http://localhost:%1").arg(host.port())}}));
    run = upload({"--upload", png("c.png")}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("Send Error: Refused to send the request on to another host"))
        << run.err.toStdString();
}

TEST_F(CommandLineUpload, FilesAreCheckedByTheirHeaderFirst) {
    const auto write = [this](const QString &name, const QByteArray &bytes, qint64 size = 0) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        if (size > 0) {
            EXPECT_TRUE(file.resize(size)); // sparse: no disk space, but a large file to read
        }
        return name;
    };
    QByteArray hugePng = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + QByteArray(8, '\0');
    qToBigEndian<quint32>(20000, hugePng.data() + 16);
    qToBigEndian<quint32>(20000, hugePng.data() + 20);
    QByteArray smallPng = hugePng;
    qToBigEndian<quint32>(10, smallPng.data() + 16);
    qToBigEndian<quint32>(10, smallPng.data() + 20);
    const QByteArray hugeJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000") +
                                QByteArray::fromHex("ffc0000b08ffffffff01011100");
    struct Case {
        QString file;
        QString reason;
    };
    const QList<Case> cases = {
        {write("text.png", "just some text, not a picture"), "the file is not a PNG picture"},
        {write("huge.png", hugePng),
         "the picture is 20000 x 20000 pixels; pictures are limited to 134217728 pixels"},
        {write("huge.jpg", hugeJpeg),
         "the picture is 65535 x 65535 pixels; pictures are limited to 134217728 pixels"},
        {write("padded.png", smallPng, qint64(3) << 30), "the file holds 3221225472 bytes, far more than"},
        {write("noframe.jpg", QByteArray::fromHex("ffd8ffd9")), "the file is not a JPEG picture"},
    };
    for (const Case &c : cases) {
        const Outcome run = upload({"--upload", c.file}, host.baseUrl());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("Cannot read the picture " + dir.filePath(c.file) + ": " + c.reason))
            << run.err.toStdString();
    }
    EXPECT_TRUE(host.requests().isEmpty());
}

// A picture sent as it is (original size, PNG, no size limit) is read and sent; with no preview to show, its
// pixels are never decoded, so pixel data no decoder could read goes up byte for byte.
TEST_F(CommandLineUpload, APictureSentAsItIsIsNotDecoded) {
    QFile fixture(SHOTLYN_FIXTURES "/settings-default.xml");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Shotlyn")));
    QFile settings(dir.filePath("data/Shotlyn/settings.xml"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(fixture.readAll().replace("<sLowerSize>1</sLowerSize>", "<sLowerSize>0</sLowerSize>"));
    settings.close();
    QFile file(dir.filePath(png("undecodable.png")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype idat = bytes.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    for (qsizetype i = idat + 4; i < bytes.size() - 12; ++i)
        bytes[i] = char(0xA5); // the compressed pixels, not their length nor the end of the file
    ASSERT_TRUE(file.seek(0));
    file.write(bytes);
    file.close();

    const Outcome run = upload({"--upload", "undecodable.png"}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QJsonArray requests = host.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject()["query"].toObject()["name"].toString(), "undecodable.png_Shotlyn");
}

TEST_F(CommandLineUpload, HelpVersionAndUsage) {
    const Outcome help = upload({"--help"}, host.baseUrl());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--upload FILE..."));
    const QString version = upload({"--version"}, host.baseUrl()).out;
    EXPECT_TRUE(version.startsWith("Shotlyn 3.1\n") && version.contains("MIT licence"))
        << version.toStdString();
    EXPECT_EQ(upload({"--upload"}, host.baseUrl()).exitCode, 2);
}

} // namespace
