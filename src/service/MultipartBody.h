// Builds the multipart/form-data body of an upload in memory.
#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body built in memory: form fields first, then one file part, which also closes the
// body. Every line ends in CR LF; names, file names and values are written as they are.
class MultipartBody {
public:
    // boundary: without the two dashes the delimiter lines add.
    explicit MultipartBody(const QByteArray &boundary) : m_boundary(boundary) {}

    void addFormField(const QByteArray &name, const QByteArray &value);
    // Appends the file part and the closing delimiter.
    void addFile(const QByteArray &name, const QByteArray &fileName, const QByteArray &contentType,
                 const QByteArray &content);

    const QByteArray &bytes() const { return m_data; }
    // "multipart/form-data; boundary=" and the boundary.
    QByteArray contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

    // A fresh boundary from the system's random source: a picture cannot be made to hold it.
    static QByteArray randomBoundary();
    // A name or file name for a part's quoted header: a quote or a line break would end it, so they are
    // written as a browser writes them.
    static QByteArray quotedText(const QString &text);
    // The content type of a picture file part by its extension (".png", "jpg"); octet-stream for others.
    static QByteArray pictureContentType(const QString &extension);

private:
    void addLine(const QByteArray &line);

    QByteArray m_boundary;
    QByteArray m_data;
};
