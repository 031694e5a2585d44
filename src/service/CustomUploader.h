// Reads custom uploaders (.sxcu files): the request they describe and where their answer gives the links.
#pragma once

#include "service/AnonymousUpload.h"
#include "service/HttpClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// One custom uploader: the JSON object of a .sxcu file, kept as it was read, plus the choices Shotlyn stores
// in it (the consent to plain HTTP).
class CustomUploader {
public:
    // The member that stores the user's consent to send to a host off this machine over plain HTTP.
    static constexpr const char *kPlainHttpConsentMember = "ShotlynAllowPlainHttp";

    // nullopt with a readable reason in problem when the object is no image uploader Shotlyn can use: no
    // RequestURL, a scheme other than http and https, an unknown RequestMethod or Body, a DestinationType
    // without ImageUploader, or an expression that asks the user something ({prompt:...}, {select:...},
    // {inputbox:...}) or is unknown ("this uploader uses {prompt:...}, which Shotlyn does not support"; every
    // such expression is named).
    // Also refused: members of the wrong type, a multipart Body without FileFormName, a ResponseType other
    // than "Text", an expression that reads the answer in the request, one never closed, an invalid regular
    // expression or RegexList reference, a header name that is no HTTP token. Files with a Version below 14
    // (or without one that write "$json:url$") use the older "$...$" syntax throughout. A problem never
    // repeats text from a header, parameter or argument value.
    static std::optional<CustomUploader> fromJson(const QJsonObject &object, QString *problem);
    // The bytes of a .sxcu file: JSON in UTF-8, a byte order mark allowed.
    static std::optional<CustomUploader> fromFile(const QByteArray &bytes, QString *problem);

    const QJsonObject &object() const { return m_object; }
    // The Name member, else the request URL's host.
    QString name() const;
    // The RequestURL evaluated for a picture "image.png", each {random:...} taking its first alternative.
    QUrl requestUrl() const;
    // The request URL is plain http:// to a host that is not this machine.
    bool needsPlainHttpConsent() const;
    // The user consented to plain HTTP for this uploader (stored in the object).
    bool plainHttpAllowed() const;
    void allowPlainHttp();
    // Members this version does not read: kept in the object, without effect; for a notice at import.
    QStringList unknownMembers() const;
    // The uploader names a DeletionURL.
    bool hasDeletionUrl() const;

private:
    explicit CustomUploader(QJsonObject object) : m_object(std::move(object)) {}
    QJsonObject m_object;
};

// The picture a custom upload sends.
struct CustomUploadFile {
    QString fileName;       // as the picture is named ("2026-12-13 20-41-07.png")
    QByteArray bytes;       // the prepared picture
    QByteArray contentType; // "image/png", "image/jpeg", ...
};

// The request the uploader describes for the file: method, URL with Parameters, Headers, and the body its
// Body kind makes (multipart with the file part named FileFormName and the Arguments as fields, form-encoded
// Arguments, the Data template as JSON or XML, or the file's bytes). nullopt with a reason when an expression
// cannot be evaluated.
// Values in the request URL's path and query are percent-encoded; in a JSON body a value inside a string is
// escaped and one outside becomes a string unless it is a number, true, false or null; in an XML body values
// are escaped. The body kind's Content-Type is added unless Headers set one. A header value with a control
// character refuses the request; the reason names the header, never its value.
std::optional<HttpRequest> buildCustomUploadRequest(const CustomUploader &uploader,
                                                    const CustomUploadFile &file, QString *problem);

// How the answer ends the upload: on success the links (URL the direct link and the page, ThumbnailURL the
// thumbnails or the direct link when absent, DeletionURL the delete page), each a web link (isWebLink) or
// dropped; a success without a direct link fails. A failed answer is Rejected with "Send Error: " and the
// text the ErrorMessage expression picks out, else the HTTP status and its reason. Without a URL member the
// whole answer, trimmed, is the link. A success without a link fails with the ErrorMessage text when it
// gives one. Expressions that find nothing in the answer give empty text.
UploadOutcome readCustomUploadAnswer(const CustomUploader &uploader, const HttpResponse &response,
                                     const QString &fileName);
