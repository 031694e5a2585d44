// Sends one prepared picture to a custom uploader's host and reads the links from its answer.
#pragma once

#include "platform/StatusLine.h"
#include "service/AnonymousUpload.h"
#include "service/CustomUploader.h"

#include <QObject>
#include <memory>

// Uploads one picture at a time as the uploader describes, on an HTTP client of its own: answers are bounded
// like the image service's (size cap, stall time-out), and plain HTTP off this machine goes out only for an
// uploader whose consent is stored (otherwise the upload fails at once as Rejected, nothing sent). Header
// values and arguments never reach a log or standard error. Cancel with abort(); finished() follows either
// way, after start() has returned.
class CustomUpload : public QObject {
    Q_OBJECT

public:
    explicit CustomUpload(QObject *parent = nullptr);
    ~CustomUpload() override;

    // Starts the upload of bytes (the picture's extension in type, ".png") under the name path gives; status
    // and progress hear of the request until finished().
    void start(const CustomUploader &uploader, const QString &path, const QByteArray &bytes,
               const QString &type, StatusLine &status, UploadProgress &progress);
    void abort();
    bool busy() const;

signals:
    void finished(const UploadOutcome &outcome);

private:
    class Private;
    std::unique_ptr<Private> d;
};
