// Feeds arbitrary bytes to custom uploaders: as a .sxcu file (read, its request built, an answer read with
// it), and as a host's answer read by an uploader that uses every kind of answer expression.
#include "service/CustomUploader.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

namespace {

const CustomUploader &answerReader() {
    static const CustomUploader reader = *CustomUploader::fromJson(
        QJsonObject{{"Name", "fuzz"},
                    {"RequestURL", "https://upload.example/api"},
                    {"FileFormName", "file"},
                    {"RegexList", QJsonArray{"https?://[^\"<\\s]+", "(?<id>[a-z0-9]+)\\.png"}},
                    {"URL", "{json:files[0].url}{xml://link[last()]/@href}{regex:\"(https://[^\"]+)\"|1}"},
                    {"ThumbnailURL", "{json:{response}|data.thumb}{header:Location}{responseurl}"},
                    {"DeletionURL", "{xml:/upload/links/*[2]/text()}{base64:{json:[0].a.b[3]}}"},
                    {"ErrorMessage", "{json:error.message}{xml:/error}{regex:id=(?<id>\\d+)|id}"}},
        nullptr);
    return reader;
}

HttpResponse answer(const QByteArray &body, int status) {
    HttpResponse response;
    response.status = status;
    response.headerLines = {"HTTP/1.1 200 OK", "Location: https://upload.example/x", "X-Id: 7"};
    response.body = body;
    response.effectiveUrl = QUrl(QStringLiteral("https://upload.example/api"));
    return response;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const int status = control & 1 ? 200 : 413;
    // The bytes as a host's answer.
    readCustomUploadAnswer(answerReader(), answer(bytes, status), QStringLiteral("a b\".png"));
    // The bytes as an uploader file, followed after a NUL by the answer it reads.
    const qsizetype split = bytes.indexOf('\0');
    QString problem;
    const auto uploader = CustomUploader::fromFile(split < 0 ? bytes : bytes.left(split), &problem);
    if (!uploader)
        return 0;
    uploader->name();
    uploader->needsPlainHttpConsent();
    uploader->unknownMembers();
    buildCustomUploadRequest(*uploader, {QStringLiteral("x\r\n{}$.png"), "picture", "image/png"}, &problem);
    readCustomUploadAnswer(*uploader, answer(split < 0 ? QByteArray() : bytes.mid(split + 1), status),
                           QStringLiteral("x.png"));
    return 0;
}
