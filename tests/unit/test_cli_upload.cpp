// shotlyn --upload as a script sees it: a real process against the stand-in image host, no display.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
        // These cases read the old API's requests; the current API's have cases of their own.
        env.insert("SHOTLYN_SERVICE", "v2");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (const auto &[name, value] : settings)
            env.insert(name, value);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(program, args);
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

    // A file of these bytes, named relative to the working folder.
    QString write(const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }

    ImageHost host;
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString program = SHOTLYN_BINARY;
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

// Through the current API, as a new install uploads: the direct link with the application's Client ID, and
// without one a message that says what is missing and where it goes, before anything is sent.
TEST_F(CommandLineUpload, TheCurrentApiNeedsAClientIdAndPrintsTheDirectLink) {
    const Outcome run = upload({"--upload", png("first.png")}, host.baseUrl(), 60000,
                               {{"SHOTLYN_SERVICE", "v3"}, {"SHOTLYN_CLIENT_ID", "shotlyn-standin-client"}});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(host.baseUrl().toString() + "/") && lines[0].endsWith(".png"))
        << lines[0].toStdString();
    QJsonArray requests = host.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject()["path"].toString(), "/3/image");
    EXPECT_TRUE(QJsonDocument(requests[0].toObject()["headers"].toArray())
                    .toJson()
                    .contains("Client-ID shotlyn-standin-client"));

    ASSERT_TRUE(host.reset());
    const Outcome without = upload({"--upload", png("second.png")}, host.baseUrl(), 60000,
                                   {{"SHOTLYN_SERVICE", "v3"}, {"SHOTLYN_CLIENT_ID", ""}});
    EXPECT_NE(without.exitCode, 0);
    EXPECT_TRUE(without.out.isEmpty()) << without.out.toStdString();
    EXPECT_TRUE(without.err.contains("need the Client ID of an application registered with Imgur"))
        << without.err.toStdString();
    EXPECT_TRUE(without.err.contains("SHOTLYN_CLIENT_ID")) << without.err.toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
}

// libcurl is loaded by name on the first request; a damaged or missing one fails the upload with a reason.
TEST_F(CommandLineUpload, AnHttpLibraryThatCannotBeLoadedIsNamed) {
    const QString libraries = dir.filePath("libs");
    ASSERT_TRUE(QDir().mkpath(libraries));
    QFile fake(libraries + "/libcurl.so.4");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("not a library");
    fake.close();
    const Outcome run =
        upload({"--upload", png("first.png")}, host.baseUrl(), 60000, {{"LD_LIBRARY_PATH", libraries}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(
        run.err.contains("The HTTP library libcurl could not be loaded: " + libraries + "/libcurl.so.4"))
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
    EXPECT_TRUE(run.err.contains("shotlyn: The image service is down for scheduled maintenance"))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(dir.filePath("a.png") + ": not uploaded"));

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
    const auto sparse = [this](const QString &name, const QByteArray &bytes, qint64 size) {
        write(name, bytes);
        EXPECT_TRUE(QFile::resize(dir.filePath(name), size)); // no disk space, but a large file to read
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
        {sparse("padded.png", smallPng, qint64(3) << 30), "the file holds 3221225472 bytes, far more than"},
        {write("noframe.jpg", QByteArray::fromHex("ffd8ffd9")), "the file is not a JPEG picture"},
        {write("anim.gif", QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 14)),
         "the file is a GIF picture; only PNG, JPEG and BMP pictures can be sent"},
        {write("photo.jpg", smallPng), "the file holds a PNG picture, but its name ends in \".jpg\""},
    };
    for (const Case &c : cases) {
        const Outcome run = upload({"--upload", c.file}, host.baseUrl());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains("Cannot read the picture " + dir.filePath(c.file) + ": " + c.reason))
            << run.err.toStdString();
    }
    EXPECT_TRUE(host.requests().isEmpty());
}

// A small picture goes up as it is, its pixels never decoded on the way; it is still read whole first, so a
// damaged one is refused however it is damaged.
TEST_F(CommandLineUpload, DamagedPicturesAreRefusedEvenWhenSentAsTheyAre) {
    QImage noise(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    const auto encoded = [&](const QImage &image, const char *format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    const QByteArray png = encoded(noise, "PNG");
    const QByteArray jpeg = encoded(noise, "JPEG");
    const qsizetype idat = png.indexOf("IDAT");
    QByteArray scrambled = png;
    for (qsizetype i = idat + 4; i < png.size() - 12; ++i)
        scrambled[i] = char(0xA5); // the compressed pixels, not their length nor the end of the file
    QByteArray claims = encoded(noise.copy(0, 0, 16, 16), "JPEG");
    const qsizetype frame = claims.indexOf("\xff\xc0");
    ASSERT_GT(frame, 0);
    qToBigEndian<quint16>(16384, claims.data() + frame + 5); // height
    qToBigEndian<quint16>(8192, claims.data() + frame + 7);  // width

    const QStringList intact = {write("intact.png", png), write("intact.jpg", jpeg)};
    const QStringList damaged = {
        write("cut.jpg", jpeg.first(jpeg.size() / 2)),
        write("noend.png", png.chopped(12)),
        write("cutidat.png", png.first(idat + 40)),
        write("scrambled.png", scrambled),
        write("claims.jpg", claims),
    };
    const Outcome run = upload(QStringList{"--upload"} + intact + damaged, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.count('\n'), intact.size()) << run.out.toStdString();
    for (const QString &name : damaged)
        EXPECT_TRUE(run.err.contains("Cannot read the picture " + dir.filePath(name) + ": The "))
            << name.toStdString() << ": " << run.err.toStdString();
    EXPECT_EQ(host.requests().size(), intact.size());
}

TEST_F(CommandLineUpload, FilesThatCannotBeOpenedSayWhy) {
    ASSERT_TRUE(QFile::link("loop.png", dir.filePath("loop.png")));
    ASSERT_TRUE(QFile::link("nowhere.png", dir.filePath("dangling.png")));
    const QByteArray oddName = QFile::encodeName(dir.path()) + "/odd\xff.png"; // not UTF-8
    const int fd = ::open(oddName.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    png("good.png");

    program = "/bin/sh";
    const QString command =
        R"sh(exec "$0" --upload loop.png dangling.png "$(printf 'odd\377.png')" good.png)sh";
    const Outcome run = upload({"-c", command, SHOTLYN_BINARY}, host.baseUrl());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.count('\n'), 1);
    for (const QString &reason : {
             "File error: " + dir.filePath("loop.png") +
                 " (it is a symbolic link that leads round in a loop)",
             "File error: " + dir.filePath("dangling.png") + " (it is a symbolic link to " +
                 dir.filePath("nowhere.png") + ", which does not exist)",
             QStringLiteral("odd\uFFFD.png (its name is not valid UTF-8, so the file cannot be found by it)"),
         })
        EXPECT_TRUE(run.err.contains(reason)) << reason.toStdString() << "\n" << run.err.toStdString();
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
