#include "service/MultipartBody.h"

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
