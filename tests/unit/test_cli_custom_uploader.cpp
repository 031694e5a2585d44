// Custom uploaders from the command line as a script meets them: real processes, --add-uploader and
// --upload --destination against the stand-in custom host, no display.
#include "ImageHost.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class CustomUploaderCommandLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.isRunning()) << host.error().toStdString(); }

    Outcome run(const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        // Nothing may go to the image service while a custom uploader is the destination.
        env.insert("SHOTLYN_API_URL", "http://127.0.0.1:9");
        env.insert("SHOTLYN_SITE_URL", "http://127.0.0.1:9");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.start(SHOTLYN_BINARY, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }

    // An uploader file of the fixtures aimed at the stand-in host, named relative to the working folder.
    QString fixture(const QString &name) {
        QFile source(QStringLiteral(SHOTLYN_FIXTURES "/sxcu/") + name);
        EXPECT_TRUE(source.open(QIODevice::ReadOnly)) << name.toStdString();
        QByteArray text = source.readAll();
        text.replace("@BASE@", host.baseUrl().toString().toUtf8());
        return write(name, text);
    }

    QString write(const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }

    QString png(const QString &name) {
        QImage image(8, 6, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(dir.filePath(name), "PNG"));
        return name;
    }

    QString destinationsPath() const { return dir.filePath("data/Shotlyn/destinations.json"); }

    QJsonObject destinations() const {
        QFile file(destinationsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QString sendLog() const {
        QFile file(dir.filePath("data/Shotlyn/SendLog.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    ImageHost host{QStringLiteral(SHOTLYN_CUSTOMHOST), {}};
    QTemporaryDir dir;
    QTemporaryDir runtime;
};

TEST_F(CustomUploaderCommandLine, AnAddedUploaderTakesUploadsWithLinksHistoryAndItsToken) {
    const Outcome added = run({"--add-uploader", fixture("json-multipart.sxcu")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_EQ(added.out, "Stand-in JSON host\n");
    const QJsonArray custom = destinations()["custom"].toArray();
    ASSERT_EQ(custom.size(), 1);
    // Kept as the file has it.
    EXPECT_EQ(custom[0].toObject()["Headers"].toObject()["X-Api-Token"].toString(), "standin-token");
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(destinationsPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Adding the same file again replaces it.
    ASSERT_EQ(run({"--add-uploader", "json-multipart.sxcu"}).exitCode, 0);
    EXPECT_EQ(destinations()["custom"].toArray().size(), 1);

    // The name is found whatever its case; the stored destination stays the image service.
    const Outcome uploaded = run({"--upload", "--destination", "stand-in json host", png("a.png")});
    ASSERT_EQ(uploaded.exitCode, 0) << uploaded.err.toStdString();
    const QString link = uploaded.out.trimmed();
    EXPECT_TRUE(link.startsWith(host.baseUrl().toString() + "/f/")) << link.toStdString();
    EXPECT_EQ(destinations()["active"].toString(), "Imgur");

    const QJsonObject request = host.requests().last().toObject();
    EXPECT_EQ(request["path"].toString(), "/json/upload");
    EXPECT_EQ(request["files"].toObject()["file"].toObject()["filename"].toString(), "a.png");
    EXPECT_EQ(request["form"].toObject()["original_name"].toString(), "a.png");
    // The link serves the picture that went up.
    const ImageHost::Reply picture = host.send("GET", QUrl(link).path().toUtf8());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(QImage::fromData(picture.body).size(), QSize(8, 6));
    // The history keeps the link and the delete page the answer gave.
    const QString log = sendLog();
    EXPECT_TRUE(log.contains(link)) << log.toStdString();
    EXPECT_TRUE(log.contains(host.baseUrl().toString() + "/delete/")) << log.toStdString();
    // The token went in the header and nowhere else.
    EXPECT_FALSE(uploaded.err.contains("standin-token"));
}

TEST_F(CustomUploaderCommandLine, EachBodyKindReachesTheHostAndItsLinkIsPrinted) {
    const struct {
        const char *file;
        const char *name;
        const char *path;
    } cases[] = {
        {"text-form.sxcu", "Stand-in text host", "/text/upload"},
        {"xml-binary.sxcu", "Stand-in XML host", "/xml/upload"},
        {"json-body.sxcu", "Stand-in JSON body", "/json/upload"},
    };
    png("b.png");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome added = run({"--add-uploader", fixture(c.file)});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
        EXPECT_EQ(added.out.trimmed(), c.name);
        const Outcome uploaded = run({"--upload", "--destination", c.name, "b.png"});
        EXPECT_EQ(uploaded.exitCode, 0) << uploaded.err.toStdString();
        EXPECT_TRUE(uploaded.out.startsWith(host.baseUrl().toString() + "/f/")) << uploaded.out.toStdString();
        EXPECT_EQ(host.requests().last().toObject()["path"].toString(), c.path);
    }
    const QJsonObject binary = host.requests()[1].toObject();
    EXPECT_EQ(binary["query"].toObject()["name"].toString(), "b.png")
        << QJsonDocument(binary).toJson().toStdString();
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(binary["body_base64"].toString().toLatin1())).size(),
              QSize(8, 6));
}

TEST_F(CustomUploaderCommandLine, AHostThatRefusesSaysWhyInItsOwnWords) {
    ASSERT_EQ(run({"--add-uploader", fixture("json-multipart.sxcu")}).exitCode, 0);
    png("c.png");
    ASSERT_TRUE(host.configure({{"fail_status", 413}, {"fail_message", "File too large for your plan"}}));
    Outcome refused = run({"--upload", "--destination", "Stand-in JSON host", "c.png"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("File too large for your plan")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("c.png: not uploaded")) << refused.err.toStdString();

    // A success that holds no link is a failure, and nothing reaches the history.
    ASSERT_TRUE(host.configure({{"fail_status", 0}, {"answer_without_url", true}}));
    refused = run({"--upload", "--destination", "Stand-in JSON host", "c.png"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("no link")) << refused.err.toStdString();
    EXPECT_FALSE(sendLog().contains("/f/"));

    const Outcome unknown = run({"--upload", "--destination", "Nowhere", "c.png"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err,
              "shotlyn: no upload destination is named \"Nowhere\"; there are: Imgur, Stand-in JSON "
              "host\n");
}

TEST_F(CustomUploaderCommandLine, FilesThatCannotBeAddedSayWhyAndChangeNothing) {
    const auto uploader = [](const QJsonObject &extra) {
        QJsonObject object{{"Name", "Test"},
                           {"RequestURL", "https://upload.example/api"},
                           {"FileFormName", "file"},
                           {"URL", "{json:url}"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            object.insert(it.key(), it.value());
        return QJsonDocument(object).toJson();
    };
    const struct {
        QByteArray file;
        QString said;
    } cases[] = {
        {uploader({{"RequestURL", "http://upload.example/api"}}), "--allow-plain-http"},
        {uploader({{"RequestURL", "ftp://upload.example/api"}}), "not an http or https address"},
        {uploader({{"Arguments", QJsonObject{{"title", "{prompt:Title}"}}}}), "{prompt:...}"},
        {uploader({{"Name", "imgur"}}), "built-in"},
        {"{\"Name\": ", "JSON"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Outcome refused = run({"--add-uploader", write("bad.sxcu", c.file)});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.startsWith("shotlyn: bad.sxcu: ")) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(c.said)) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
        EXPECT_FALSE(QFile::exists(destinationsPath()));
    }
    // The user's consent to plain HTTP is kept with the uploader.
    const Outcome allowed =
        run({"--add-uploader", "--allow-plain-http",
             write("plain.sxcu", uploader({{"RequestURL", "http://upload.example/api"}}))});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err.toStdString();
    EXPECT_TRUE(destinations()["custom"].toArray()[0].toObject()["ShotlynAllowPlainHttp"].toBool());
}

} // namespace
