#include "service/CustomUploader.h"

#include "service/CustomUploadExpressions.h"
#include "service/MultipartBody.h"
#include "text/WebLink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const char *const kKnownMembers[] = {"Version",
                                     "Name",
                                     "DestinationType",
                                     "RequestMethod",
                                     "RequestType",
                                     "RequestURL",
                                     "Parameters",
                                     "Headers",
                                     "Body",
                                     "Arguments",
                                     "Data",
                                     "FileFormName",
                                     "URL",
                                     "ThumbnailURL",
                                     "DeletionURL",
                                     "ErrorMessage",
                                     "ResponseType",
                                     "RegexList",
                                     CustomUploader::kPlainHttpConsentMember};

const char *const kMethods[] = {"POST", "GET", "PUT", "PATCH", "DELETE"};

enum class BodyKind { None, MultipartFormData, FormUrlEncoded, Json, Xml, Binary };

constexpr int kMaxErrorTextLength = 300;

QString text(const QJsonObject &object, const char *member) {
    return object.value(QLatin1String(member)).toString();
}

// A template and the member it is in: "URL", "Headers (Authorization)".
struct TemplateField {
    QString where;
    QString text;
    bool answerSide = false;
    bool mayHoldSecrets = false; // a header, parameter or argument value: an API key, a password
};

QList<TemplateField> templateFields(const QJsonObject &object) {
    QList<TemplateField> fields;
    fields.append({QStringLiteral("RequestURL"), text(object, "RequestURL"), false});
    for (const char *member : {"Parameters", "Headers", "Arguments"}) {
        const QJsonObject values = object.value(QLatin1String(member)).toObject();
        for (auto it = values.begin(); it != values.end(); ++it)
            fields.append({QLatin1String(member) + QStringLiteral(" (") + it.key() + QLatin1Char(')'),
                           it.value().toString(), false, true});
    }
    fields.append({QStringLiteral("Data"), text(object, "Data"), false});
    for (const char *member : {"URL", "ThumbnailURL", "DeletionURL", "ErrorMessage"})
        fields.append({QLatin1String(member), text(object, member), true});
    return fields;
}

// Files from before the braces came in (Version below 14) write "$json:url$". Without a Version, a known
// "$name$" or "$name:" in any template tells.
ExpressionSyntax syntaxOf(const QJsonObject &object) {
    const QString version = text(object, "Version").trimmed();
    bool ok = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    if (ok)
        return major < 14 ? ExpressionSyntax::Dollars : ExpressionSyntax::Braces;
    static const QRegularExpression dollarExpression(
        QStringLiteral("\\$(response|responseurl|header|json|xml|regex|input|filename|random|select|prompt|"
                       "inputbox|base64)[:$]"),
        QRegularExpression::CaseInsensitiveOption);
    for (const TemplateField &field : templateFields(object)) {
        if (dollarExpression.match(field.text).hasMatch())
            return ExpressionSyntax::Dollars;
    }
    return ExpressionSyntax::Braces;
}

std::optional<BodyKind> bodyKindOf(const QJsonObject &object) {
    const QString body = text(object, "Body").trimmed();
    if (body.isEmpty()) {
        if (!text(object, "FileFormName").isEmpty())
            return BodyKind::MultipartFormData;
        if (!object.value(QLatin1String("Arguments")).toObject().isEmpty())
            return BodyKind::FormUrlEncoded;
        return BodyKind::None;
    }
    const struct {
        const char *name;
        BodyKind kind;
    } kinds[] = {{"None", BodyKind::None},
                 {"MultipartFormData", BodyKind::MultipartFormData},
                 {"FormURLEncoded", BodyKind::FormUrlEncoded},
                 {"JSON", BodyKind::Json},
                 {"XML", BodyKind::Xml},
                 {"Binary", BodyKind::Binary}};
    for (const auto &kind : kinds) {
        if (body.compare(QLatin1String(kind.name), Qt::CaseInsensitive) == 0)
            return kind.kind;
    }
    return std::nullopt;
}

QString methodOf(const QJsonObject &object) {
    QString method = text(object, "RequestMethod").trimmed();
    if (method.isEmpty())
        method = text(object, "RequestType").trimmed();
    return method.isEmpty() ? QStringLiteral("POST") : method.toUpper();
}

ExpressionContext contextFor(const QJsonObject &object, const QString &fileName,
                             const HttpResponse *response = nullptr) {
    ExpressionContext context;
    context.syntax = syntaxOf(object);
    context.fileName = fileName;
    context.response = response;
    for (const QJsonValue &pattern : object.value(QLatin1String("RegexList")).toArray())
        context.regexList.append(pattern.toString());
    return context;
}

QString evaluate(const QString &templateText, const ExpressionContext &context) {
    return ExpressionTemplate::parse(templateText, context.syntax).evaluate(context);
}

// The request URL: values in the path and query are percent-encoded, so a file name holding "?", "#" or
// "%" stays one piece of the address; values before the path (a random host) go in as they are.
QUrl requestUrlOf(const QJsonObject &object, const ExpressionContext &context) {
    const ExpressionTemplate parsed = ExpressionTemplate::parse(text(object, "RequestURL"), context.syntax);
    QString url;
    for (const TemplatePiece &piece : parsed.pieces()) {
        if (!piece.expression) {
            url += piece.text;
            continue;
        }
        const QString value = evaluateExpression(*piece.expression, context);
        static const QRegularExpression pathStart(QStringLiteral("[/?#]"));
        const qsizetype authority = url.indexOf(QLatin1String("://"));
        const bool inPath = authority >= 0 && url.indexOf(pathStart, authority + 3) >= 0;
        url += inPath ? QString::fromLatin1(QUrl::toPercentEncoding(value)) : value;
    }
    return QUrl(url.trimmed(), QUrl::TolerantMode);
}

QString joinedNames(const QStringList &names) {
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

// An RFC 9110 token: nothing a header line could be split or bent with.
bool isHeaderName(const QString &name) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(name).hasMatch();
}

bool hasControlCharacter(const QString &value) {
    for (const QChar c : value) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// For the user: one line, no control characters, not too long.
QString displayText(const QString &raw) {
    QString cleaned;
    for (const QChar c : raw)
        cleaned += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(QLatin1Char(' ')) : c;
    cleaned = cleaned.simplified();
    if (cleaned.size() > kMaxErrorTextLength)
        cleaned = cleaned.left(kMaxErrorTextLength - 3).trimmed() + QStringLiteral("...");
    return cleaned;
}

bool isWebRequestUrl(const QUrl &url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The first member that is not of its type (text, an object of texts, a list of texts).
QString memberTypeProblem(const QJsonObject &object) {
    for (const char *member :
         {"Version", "Name", "DestinationType", "RequestMethod", "RequestType", "RequestURL", "Body", "Data",
          "FileFormName", "URL", "ThumbnailURL", "DeletionURL", "ErrorMessage", "ResponseType"}) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return QStringLiteral("this uploader's %1 is not text").arg(QLatin1String(member));
    }
    for (const char *member : {"Parameters", "Headers", "Arguments"}) {
        const QJsonValue value = object.value(QLatin1String(member));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isObject())
            return QStringLiteral("this uploader's %1 is not an object").arg(QLatin1String(member));
        const QJsonObject values = value.toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (!it.value().isString())
                return QStringLiteral("the value of %1 in this uploader's %2 is not text")
                    .arg(it.key(), QLatin1String(member));
        }
    }
    const QJsonValue regexList = object.value(QLatin1String("RegexList"));
    if (!regexList.isUndefined() && !regexList.isNull()) {
        if (!regexList.isArray())
            return QStringLiteral("this uploader's RegexList is not a list");
        for (const QJsonValue &pattern : regexList.toArray()) {
            if (!pattern.isString())
                return QStringLiteral("this uploader's RegexList holds something other than text");
        }
    }
    return {};
}

QString destinationProblem(const QJsonObject &object) {
    const QString types = text(object, "DestinationType");
    if (types.trimmed().isEmpty())
        return {};
    for (const QString &type : types.split(QLatin1Char(','))) {
        const QString name = type.trimmed();
        if (name.compare(QLatin1String("ImageUploader"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("FileUploader"), Qt::CaseInsensitive) == 0)
            return {};
    }
    return QStringLiteral("this uploader does not upload images");
}

// A regular expression that cannot work: an invalid literal pattern, a RegexList entry that is not there.
QString regexProblem(const TemplateExpression &expression, ExpressionSyntax syntax, qsizetype regexCount,
                     const QString &where) {
    if (expression.name != QLatin1String("regex"))
        return {};
    const auto &arguments = expression.arguments;
    if (syntax == ExpressionSyntax::Dollars) {
        const QString reference = arguments.isEmpty() ? QString() : arguments.first().literalText();
        bool ok = false;
        const int n = reference.section(QLatin1Char(','), 0, 0).trimmed().toInt(&ok);
        if (!ok || n < 1 || n > regexCount)
            return QStringLiteral(
                       "this uploader's %1 refers to a regular expression its RegexList does not hold")
                .arg(where);
        return {};
    }
    const qsizetype patternAt = arguments.size() == 3 ? 1 : 0;
    if (patternAt < arguments.size() && arguments.at(patternAt).isLiteral() &&
        !QRegularExpression(arguments.at(patternAt).literalText()).isValid())
        return QStringLiteral("the regular expression in this uploader's %1 is not valid").arg(where);
    return {};
}

// The expressions Shotlyn cannot evaluate, each named once; and other problems of the templates.
QString templateProblem(const QJsonObject &object) {
    const ExpressionSyntax syntax = syntaxOf(object);
    QStringList unsupported;
    QStringList misplaced;
    const qsizetype regexCount = object.value(QLatin1String("RegexList")).toArray().size();
    for (const TemplateField &field : templateFields(object)) {
        const ExpressionTemplate parsed = ExpressionTemplate::parse(field.text, syntax);
        if (parsed.isMalformed())
            return QStringLiteral(
                       "this uploader's %1 has an expression that is never closed or nested too deep")
                .arg(field.where);
        for (const TemplateExpression *expression : parsed.expressions()) {
            const ExpressionKind kind = expressionKind(expression->name);
            // An unknown name is the file's own text: from a value that may hold a key, only its place is
            // named.
            const QString spelling = kind == ExpressionKind::Unknown && field.mayHoldSecrets
                                         ? QStringLiteral("an unknown expression in ") + field.where
                                         : displayText(expression->spelling).left(60);
            switch (kind) {
            case ExpressionKind::Unknown:
            case ExpressionKind::AsksUser:
                if (!unsupported.contains(spelling))
                    unsupported.append(spelling);
                break;
            case ExpressionKind::AnswerValue:
                if (!field.answerSide && !misplaced.contains(spelling))
                    misplaced.append(spelling);
                break;
            case ExpressionKind::RequestValue:
                break;
            }
            if (const QString problem = regexProblem(*expression, syntax, regexCount, field.where);
                !problem.isEmpty())
                return problem;
        }
    }
    if (!unsupported.isEmpty())
        return QStringLiteral("this uploader uses %1, which Shotlyn does not support")
            .arg(joinedNames(unsupported));
    if (!misplaced.isEmpty())
        return QStringLiteral("this uploader reads the answer (%1) before the request is sent")
            .arg(joinedNames(misplaced));
    for (const QJsonValue &pattern : object.value(QLatin1String("RegexList")).toArray()) {
        if (!QRegularExpression(pattern.toString()).isValid())
            return QStringLiteral("a regular expression in this uploader's RegexList is not valid");
    }
    return {};
}

QString requestProblem(const QJsonObject &object) {
    if (text(object, "RequestURL").trimmed().isEmpty())
        return QStringLiteral("this uploader names no RequestURL");
    const QString method = methodOf(object);
    bool knownMethod = false;
    for (const char *known : kMethods)
        knownMethod = knownMethod || method == QLatin1String(known);
    if (!knownMethod)
        return QStringLiteral(
                   "this uploader's request method %1 is not one of POST, GET, PUT, PATCH and DELETE")
            .arg(displayText(method).left(20));
    const auto body = bodyKindOf(object);
    if (!body)
        return QStringLiteral(
                   "this uploader's Body %1 is not one of None, MultipartFormData, FormURLEncoded, "
                   "JSON, XML and Binary")
            .arg(displayText(text(object, "Body")).left(30));
    if (*body == BodyKind::MultipartFormData && text(object, "FileFormName").isEmpty())
        return QStringLiteral("this uploader's multipart body has no FileFormName to send the picture under");
    const QString responseType = text(object, "ResponseType").trimmed();
    if (!responseType.isEmpty() && responseType.compare(QLatin1String("Text"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("this uploader reads its answer as %1, which Shotlyn does not support")
            .arg(displayText(responseType).left(30));
    const QJsonObject headers = object.value(QLatin1String("Headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!isHeaderName(it.key()))
            return QStringLiteral("one of this uploader's Headers has a name that is no HTTP header name");
    }
    return {};
}

QByteArray randomBoundary() {
    QByteArray boundary = "ShotlynBoundary";
    for (int i = 0; i < 4; ++i)
        boundary += QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    return boundary;
}

// A name or file name inside a part's quoted header: a quote or a line break would end it, so they are
// written as a browser writes them.
QByteArray formText(const QString &value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

QByteArray urlEncodedPairs(const QList<QPair<QString, QString>> &pairs) {
    QByteArray encoded;
    for (const auto &pair : pairs) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(pair.first) + '=' + QUrl::toPercentEncoding(pair.second);
    }
    return encoded;
}

QList<QPair<QString, QString>> evaluatedPairs(const QJsonObject &object, const char *member,
                                              const ExpressionContext &context) {
    QList<QPair<QString, QString>> pairs;
    const QJsonObject values = object.value(QLatin1String(member)).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        pairs.append({it.key(), evaluate(it.value().toString(), context)});
    return pairs;
}

QString jsonStringContent(const QString &value) {
    const QByteArray quoted = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(quoted.mid(2, quoted.size() - 4)); // without [" and "]
}

// A value outside a string: a JSON number or literal stays one, anything else becomes a string, so the body
// stays valid JSON whatever the value.
QString jsonValueText(const QString &value) {
    static const QRegularExpression literal(
        QStringLiteral("^(-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?|true|false|null)$"));
    if (literal.match(value).hasMatch())
        return value;
    return QLatin1Char('"') + jsonStringContent(value) + QLatin1Char('"');
}

QByteArray jsonBody(const ExpressionTemplate &data, const ExpressionContext &context) {
    QString body;
    bool inString = false;
    bool escaped = false;
    for (const TemplatePiece &piece : data.pieces()) {
        if (piece.expression) {
            const QString value = evaluateExpression(*piece.expression, context);
            body += inString ? jsonStringContent(value) : jsonValueText(value);
            continue;
        }
        body += piece.text;
        for (const QChar c : piece.text) {
            if (!inString) {
                inString = c == QLatin1Char('"');
            } else if (escaped) {
                escaped = false;
            } else if (c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == QLatin1Char('"')) {
                inString = false;
            }
        }
    }
    return body.toUtf8();
}

QString xmlEscaped(const QString &value) {
    QString escaped = value.toHtmlEscaped(); // & < > "
    escaped.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return escaped;
}

QByteArray xmlBody(const ExpressionTemplate &data, const ExpressionContext &context) {
    QString body;
    for (const TemplatePiece &piece : data.pieces())
        body += piece.expression ? xmlEscaped(evaluateExpression(*piece.expression, context)) : piece.text;
    return body.toUtf8();
}

UploadOutcome failed(UploadError error, const QString &message) {
    UploadOutcome outcome;
    outcome.error = error;
    outcome.message = message;
    return outcome;
}

// "HTTP 413 Payload Too Large" from the status line, or "HTTP 413".
QString statusText(const HttpResponse &response) {
    if (!response.headerLines.isEmpty()) {
        const QString line = QString::fromLatin1(response.headerLines.first()).trimmed();
        if (line.startsWith(QLatin1String("HTTP/"))) {
            const QString rest = displayText(line.section(QLatin1Char(' '), 1));
            if (rest.section(QLatin1Char(' '), 0, 0) == QString::number(response.status))
                return QStringLiteral("HTTP ") + rest;
        }
    }
    return QStringLiteral("HTTP ") + QString::number(response.status);
}

} // namespace

std::optional<CustomUploader> CustomUploader::fromJson(const QJsonObject &object, QString *problem) {
    QString reason = memberTypeProblem(object);
    if (reason.isEmpty())
        reason = requestProblem(object);
    if (reason.isEmpty())
        reason = destinationProblem(object);
    if (reason.isEmpty())
        reason = templateProblem(object);
    if (reason.isEmpty()) {
        CustomUploader uploader(object);
        if (!isWebRequestUrl(uploader.requestUrl()))
            reason = QStringLiteral("this uploader's RequestURL is not an http or https address");
        else
            return uploader;
    }
    if (problem)
        *problem = reason;
    return std::nullopt;
}

std::optional<CustomUploader> CustomUploader::fromFile(const QByteArray &bytes, QString *problem) {
    QByteArray json = bytes;
    if (json.startsWith("\xEF\xBB\xBF"))
        json.remove(0, 3);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (problem)
            *problem = error.error != QJsonParseError::NoError
                           ? QStringLiteral("the file is not JSON (%1 at byte %2)")
                                 .arg(error.errorString())
                                 .arg(error.offset)
                           : QStringLiteral("the file holds no JSON object");
        return std::nullopt;
    }
    return fromJson(document.object(), problem);
}

QString CustomUploader::name() const {
    const QString name = text(m_object, "Name").trimmed();
    return name.isEmpty() ? requestUrl().host() : name;
}

QUrl CustomUploader::requestUrl() const {
    ExpressionContext context = contextFor(m_object, QStringLiteral("image.png"));
    context.firstAlternative = true;
    return requestUrlOf(m_object, context);
}

bool CustomUploader::needsPlainHttpConsent() const {
    const QUrl url = requestUrl();
    return url.scheme() == QLatin1String("http") && !isSecureOrLocal(url);
}

bool CustomUploader::plainHttpAllowed() const {
    return m_object.value(QLatin1String(kPlainHttpConsentMember)).toBool(false);
}

void CustomUploader::allowPlainHttp() {
    m_object.insert(QLatin1String(kPlainHttpConsentMember), true);
}

QStringList CustomUploader::unknownMembers() const {
    QStringList unknown;
    for (const QString &key : m_object.keys()) {
        bool known = false;
        for (const char *member : kKnownMembers)
            known = known || key == QLatin1String(member);
        if (!known)
            unknown.append(key);
    }
    return unknown;
}

bool CustomUploader::hasDeletionUrl() const {
    return !text(m_object, "DeletionURL").trimmed().isEmpty();
}

std::optional<HttpRequest> buildCustomUploadRequest(const CustomUploader &uploader,
                                                    const CustomUploadFile &file, QString *problem) {
    const QJsonObject &object = uploader.object();
    const ExpressionContext context = contextFor(object, file.fileName);
    const auto fail = [problem](const QString &reason) -> std::optional<HttpRequest> {
        if (problem)
            *problem = reason;
        return std::nullopt;
    };

    HttpRequest request;
    request.method = methodOf(object).toLatin1();
    request.url = requestUrlOf(object, context);
    if (!isWebRequestUrl(request.url))
        return fail(QStringLiteral("the uploader's request URL is not an http or https address"));
    const QByteArray parameters = urlEncodedPairs(evaluatedPairs(object, "Parameters", context));
    if (!parameters.isEmpty()) {
        const QByteArray query = request.url.query(QUrl::FullyEncoded).toLatin1();
        request.url.setQuery(QString::fromLatin1(query.isEmpty() ? parameters : query + '&' + parameters),
                             QUrl::StrictMode);
    }

    bool hasContentType = false;
    for (const auto &[name, value] : evaluatedPairs(object, "Headers", context)) {
        if (!isHeaderName(name))
            return fail(
                QStringLiteral("one of the uploader's Headers has a name that is no HTTP header name"));
        if (hasControlCharacter(value))
            return fail(
                QStringLiteral("the value of the header %1 holds a line break or another control character")
                    .arg(name));
        hasContentType =
            hasContentType || name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
        request.extraHeaders.append({name.toLatin1(), value.toUtf8()});
    }

    const QByteArray fileType =
        file.contentType.isEmpty() ? QByteArray("application/octet-stream") : file.contentType;
    QByteArray contentType;
    switch (bodyKindOf(object).value_or(BodyKind::None)) {
    case BodyKind::None:
        break;
    case BodyKind::MultipartFormData: {
        MultipartBody body(randomBoundary());
        for (const auto &[name, value] : evaluatedPairs(object, "Arguments", context))
            body.addFormField(formText(name), value.toUtf8());
        body.addFile(formText(text(object, "FileFormName")), formText(file.fileName), fileType, file.bytes);
        request.body = body.bytes();
        contentType = body.contentType();
        break;
    }
    case BodyKind::FormUrlEncoded:
        request.body = urlEncodedPairs(evaluatedPairs(object, "Arguments", context));
        contentType = "application/x-www-form-urlencoded";
        break;
    case BodyKind::Json:
        request.body = jsonBody(ExpressionTemplate::parse(text(object, "Data"), context.syntax), context);
        contentType = "application/json";
        break;
    case BodyKind::Xml:
        request.body = xmlBody(ExpressionTemplate::parse(text(object, "Data"), context.syntax), context);
        contentType = "application/xml";
        break;
    case BodyKind::Binary:
        request.body = file.bytes;
        contentType = fileType;
        break;
    }
    if (!contentType.isEmpty() && !hasContentType)
        request.extraHeaders.append({"Content-Type", contentType});
    return request;
}

UploadOutcome readCustomUploadAnswer(const CustomUploader &uploader, const HttpResponse &response,
                                     const QString &fileName) {
    if (response.failed())
        return failed(uploadErrorFor(response.failure), QStringLiteral("Send Error: ") + response.errorText);

    const QJsonObject &object = uploader.object();
    const ExpressionContext context = contextFor(object, fileName, &response);
    const QString errorText = displayText(evaluate(text(object, "ErrorMessage"), context));
    if (response.status < 200 || response.status > 299)
        return failed(UploadError::Rejected, QStringLiteral("Send Error: ") +
                                                 (errorText.isEmpty() ? statusText(response) : errorText));

    const auto webLink = [](const QString &value) { return isWebLink(value) ? value : QString(); };
    const auto link = [&](const QString &templateText) {
        return webLink(evaluate(templateText, context).trimmed());
    };
    // Without a URL member the answer is the link itself (a host that answers in plain text).
    const QString urlTemplate = text(object, "URL");
    const QString direct = urlTemplate.trimmed().isEmpty()
                               ? webLink(QString::fromUtf8(response.body).trimmed())
                               : link(urlTemplate);
    if (direct.isEmpty())
        return failed(UploadError::Rejected,
                      QStringLiteral("Send Error: ") +
                          (errorText.isEmpty()
                               ? QStringLiteral("the host's answer holds no link to the picture")
                               : errorText));
    const QString thumbnail = link(text(object, "ThumbnailURL"));

    UploadOutcome outcome;
    outcome.image.name = fileName;
    outcome.image.inAccount = false;
    outcome.image.links.direct = direct;
    outcome.image.links.page = direct;
    outcome.image.links.smallSquare = thumbnail.isEmpty() ? direct : thumbnail;
    outcome.image.links.largeThumbnail = outcome.image.links.smallSquare;
    outcome.image.links.deletePage = link(text(object, "DeletionURL"));
    return outcome;
}
