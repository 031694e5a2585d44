// Prepares a picture file for upload as the upload driver does, with "Max Width 800" and "PNG (best
// quality)", or with the settings a new user has, and writes the result: the whole preparation as one
// process, to time against other tools.
//   prepare_file IN OUT
//   prepare_file --defaults IN OUT          original size, PNG, "Lower size" on with the 500 KB limit
//   prepare_file --photo WIDTH HEIGHT OUT   writes the reproducible photo-like test picture as PNG

#include "PhotoLike.h"
#include "imaging/ImageCodecs.h"
#include "imaging/ImagePreparation.h"
#include "platform/Prompter.h"
#include "platform/StatusLine.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

class SilentStatus : public StatusLine {
public:
    void setStatus(const QString &) override {}
};

class StderrPrompter : public Prompter {
public:
    void message(const QString &text, Icon) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool confirm(const QString &) override { return false; }
    bool input(const QString &, const QString &, QString &) override { return false; }
};

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

int prepare(const QString &inPath, const QString &outPath, const PreparationSettings &settings) {
    QFile in(inPath);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "prepare_file: cannot read %s\n", qPrintable(inPath));
        return 1;
    }
    // Mapped rather than read: the picture is decoded straight from the page cache.
    const uchar *mapped = in.map(0, in.size());
    QByteArray memory = mapped != nullptr
                            ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), in.size())
                            : in.readAll();
    QString type = QLatin1Char('.') + QFileInfo(inPath).suffix().toLower();
    SilentStatus status;
    StderrPrompter prompter;
    processResize(memory, type, settings, status, prompter);
    if (memory.isEmpty())
        return 1;
    return writeFile(outPath, memory) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--photo") {
        const Bitmap photo = photoLike(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
        return !photo.isEmpty() && writeFile(QString::fromLocal8Bit(argv[4]), encodePng(photo)) ? 0 : 1;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--defaults")
        return prepare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       PreparationSettings{});
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: prepare_file [--defaults] IN OUT | prepare_file --photo WIDTH HEIGHT OUT\n");
        return 2;
    }
    PreparationSettings maxWidth800;
    maxWidth800.size = 1;
    maxWidth800.quality = 0;
    maxWidth800.lowerSize = false;
    return prepare(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), maxWidth800);
}
