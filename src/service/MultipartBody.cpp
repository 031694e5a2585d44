#include "service/MultipartBody.h"

#include <QRandomGenerator>

void MultipartBody::addLine(const QByteArray &line) {
    m_data.append(line);
    m_data.append("\r\n");
}

void MultipartBody::addFormField(const QByteArray &name, const QByteArray &value) {
    addLine("--" + m_boundary);
    addLine("Content-Disposition: form-data; name=\"" + name + '"');
    addLine({});
    addLine(value);
}

void MultipartBody::addFile(const QByteArray &name, const QByteArray &fileName, const QByteArray &contentType,
                            const QByteArray &content) {
    addLine("--" + m_boundary);
    addLine("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + '"');
    addLine("Content-Type: " + contentType);
    addLine({});
    addLine(content);
    addLine("--" + m_boundary + "--");
}

QByteArray MultipartBody::randomBoundary() {
    QByteArray boundary = "ShotlynBoundary";
    for (int i = 0; i < 4; ++i)
        boundary += QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return boundary;
}

QByteArray MultipartBody::quotedText(const QString &text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

QByteArray MultipartBody::pictureContentType(const QString &extension) {
    const QString name = extension.toLower().remove(QLatin1Char('.'));
    if (name == QLatin1String("png"))
        return "image/png";
    if (name == QLatin1String("jpg") || name == QLatin1String("jpeg"))
        return "image/jpeg";
    if (name == QLatin1String("bmp"))
        return "image/bmp";
    if (name == QLatin1String("gif"))
        return "image/gif";
    return "application/octet-stream";
}
