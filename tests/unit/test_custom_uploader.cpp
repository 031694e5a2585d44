#include "QtPrinters.h"
#include "service/CustomUploadExpressions.h"
#include "service/CustomUploader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

CustomUploader uploaderFrom(const QByteArray &json) {
    QString problem;
    const auto uploader = CustomUploader::fromFile(json, &problem);
    EXPECT_TRUE(uploader.has_value()) << problem.toStdString() << "\n" << json.toStdString();
    return uploader.value_or(
        *CustomUploader::fromFile(R"({"RequestURL":"https://unused.example/"})", nullptr));
}

QString refusal(const QByteArray &json) {
    QString problem;
    const auto uploader = CustomUploader::fromFile(json, &problem);
    EXPECT_FALSE(uploader.has_value()) << json.toStdString();
    return problem;
}

HttpResponse answer(int status, const QByteArray &body, QList<QByteArray> headers = {}) {
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.headerLines =
        headers.isEmpty() ? QList<QByteArray>{"HTTP/1.1 " + QByteArray::number(status) + " OK"} : headers;
    response.effectiveUrl = QUrl(QStringLiteral("https://host.example/final/7"));
    return response;
}

QByteArray headerOf(const HttpRequest &request, const QByteArray &name) {
    for (const auto &[key, value] : request.extraHeaders) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

const CustomUploadFile kPicture{QStringLiteral("shot 1.png"), QByteArray("\x89PNG\r\n\x1a\n\0pixels", 15),
                                "image/png"};

// ---------------------------------------------------------------------------------------------------------
// Expressions

TEST(CustomUploadExpressionsTest, EvaluatesEachKindInBothSpellings) {
    const QByteArray json = R"({"files":[{"url":"https://h.example/a.png"}],
                               "data":{"link":"https://h.example/l","n":5,"big":12345678901,"ok":true,"x":null}})";
    const struct {
        ExpressionSyntax syntax;
        const char *text;
        QByteArray body;
        QString expected;
    } cases[] = {
        {ExpressionSyntax::Braces, "{json:files[0].url}", json, "https://h.example/a.png"},
        {ExpressionSyntax::Dollars, "$json:files[0].url$", json, "https://h.example/a.png"},
        {ExpressionSyntax::Braces, "{json:$.data['link']}", json, "https://h.example/l"},
        {ExpressionSyntax::Braces, "{json:[1].url}", R"([{"url":"a"},{"url":"b"}])", "b"},
        {ExpressionSyntax::Braces, "n={json:data.n} big={json:data.big} ok={json:data.ok}", json,
         "n=5 big=12345678901 ok=true"},
        {ExpressionSyntax::Braces, "{json:data}", R"({"data":{"a":[1,"b"]}})", R"({"a":[1,"b"]})"},
        // A path that selects nothing, or null, gives nothing; so does an answer that is no JSON.
        {ExpressionSyntax::Braces, "[{json:data.missing}{json:files[3].url}{json:data.x}]", json, "[]"},
        {ExpressionSyntax::Braces, "[{json:url}]", "<html>", "[]"},
        // The input of a path may be another expression.
        {ExpressionSyntax::Braces, R"({json:{response}|data.link})", json, "https://h.example/l"},
        {ExpressionSyntax::Braces, R"({json:\{"u":"in"\}|u})", "", "in"},
        {ExpressionSyntax::Braces, "{response}", "plain answer", "plain answer"},
        {ExpressionSyntax::Dollars, "https://h.example/$response$", "abc", "https://h.example/abc"},
        {ExpressionSyntax::Braces, "{responseurl}", "", "https://host.example/final/7"},
        {ExpressionSyntax::Braces, "{header:LOCATION}|{header:x-id}|{header:absent}", "",
         "https://h.example/loc|42|"},
        {ExpressionSyntax::Braces, "{xml:/r/link}", "<r><link>https://h.example/x</link></r>",
         "https://h.example/x"},
        {ExpressionSyntax::Dollars, "$xml:/r/link/@href$", R"(<r><link href="h"/></r>)", "h"},
        {ExpressionSyntax::Braces, R"({regex:id=(\\d+)|1})", "id=42;", "42"},
        {ExpressionSyntax::Braces, R"j({regex:href="(?<url>[^"]+)"|url})j",
         R"(<a href="https://h.example/r">)", "https://h.example/r"},
        {ExpressionSyntax::Braces, R"({regex:(?<=\\[)\\w+(?=\\])})", "see [word] here", "word"},
        {ExpressionSyntax::Braces, R"({regex:{header:X-Id}|(\\d)$|1})", "", "2"},
        {ExpressionSyntax::Braces, R"(<{regex:a(\\d)|7}>)", "a1", "<>"}, // no such group
        // Request-side values.
        {ExpressionSyntax::Braces, "{filename}", "", "shot 1.png"},
        {ExpressionSyntax::Braces, "Basic {base64:user:pa\\|ss}", "", "Basic dXNlcjpwYXxzcw=="},
        {ExpressionSyntax::Braces, "{base64:{filename}}", "", "c2hvdCAxLnBuZw=="},
        {ExpressionSyntax::Dollars, "Basic $base64:user:pass$", "", "Basic dXNlcjpwYXNz"},
        // Escapes, and braces or dollars that open no expression.
        {ExpressionSyntax::Braces, R"(\{json:x\} \| \\ \$ C:\dir)", json, R"({json:x} | \ $ C:\dir)"},
        {ExpressionSyntax::Braces, R"({"a": {"b": "{filename}"}} x{2,3})", "",
         R"({"a": {"b": "shot 1.png"}} x{2,3})"},
        {ExpressionSyntax::Dollars, R"(costs \$5 or $5 {filename} \\)", "", R"(costs $5 or $5 {filename} \)"},
        {ExpressionSyntax::Dollars, "$filename$-$filename$", "", "shot 1.png-shot 1.png"},
    };
    for (const auto &c : cases) {
        HttpResponse response =
            answer(200, c.body, {"HTTP/1.1 200 OK", "Location: https://h.example/loc", "X-Id:  42 "});
        ExpressionContext context;
        context.syntax = c.syntax;
        context.fileName = QStringLiteral("shot 1.png");
        context.response = &response;
        const ExpressionTemplate parsed = ExpressionTemplate::parse(QString::fromUtf8(c.text), c.syntax);
        EXPECT_FALSE(parsed.isMalformed()) << c.text;
        EXPECT_EQ(parsed.evaluate(context), c.expected) << c.text;
    }
}

TEST(CustomUploadExpressionsTest, OlderFilesReferToTheirRegexList) {
    HttpResponse response = answer(200, "server: 41\nfilename: \"image.png\"\n");
    ExpressionContext context;
    context.syntax = ExpressionSyntax::Dollars;
    context.response = &response;
    context.regexList = {QStringLiteral("server: (?<serverid>\\d+)"), QStringLiteral("filename: \"(.+)\"")};
    const auto evaluate = [&](const char *text) {
        return ExpressionTemplate::parse(QString::fromUtf8(text), ExpressionSyntax::Dollars)
            .evaluate(context);
    };
    EXPECT_EQ(evaluate("https://h.example/$regex:1|serverid$/$regex:2|1$"), "https://h.example/41/image.png");
    EXPECT_EQ(evaluate("$regex:2,1$"), "image.png");
    EXPECT_EQ(evaluate("$regex:1$"), "server: 41");
    EXPECT_EQ(evaluate("[$regex:3|1$]"), "[]");
}

TEST(CustomUploadExpressionsTest, AnswerExpressionsGiveNothingBeforeTheAnswer) {
    ExpressionContext context;
    context.fileName = QStringLiteral("a.png");
    const auto parsed = ExpressionTemplate::parse(QStringLiteral("[{response}{json:a}{header:b}]{filename}"),
                                                  ExpressionSyntax::Braces);
    EXPECT_EQ(parsed.evaluate(context), "[]a.png");
}

TEST(CustomUploadExpressionsTest, RandomPicksEachAlternative) {
    ExpressionContext context;
    context.fileName = QStringLiteral("f");
    const auto parsed =
        ExpressionTemplate::parse(QStringLiteral("{random:a|b|{filename}}"), ExpressionSyntax::Braces);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(parsed.evaluate(context));
    EXPECT_EQ(seen, (QSet<QString>{"a", "b", "f"}));
}

TEST(CustomUploadExpressionsTest, NamesEveryNestedExpressionAndNoticesUnclosedOnes) {
    const auto parsed = ExpressionTemplate::parse(QStringLiteral("x{base64:{prompt:Key}|{filename}}"),
                                                  ExpressionSyntax::Braces);
    QStringList spellings;
    for (const TemplateExpression *expression : parsed.expressions())
        spellings.append(expression->spelling);
    EXPECT_EQ(spellings, (QStringList{"{base64:...}", "{prompt:...}", "{filename}"}));

    for (const auto &[text, syntax] : {std::pair{"https://h/{json:url", ExpressionSyntax::Braces},
                                       std::pair{"{random:a|{filename}", ExpressionSyntax::Braces},
                                       std::pair{"https://h/$json:url", ExpressionSyntax::Dollars}}) {
        const auto unclosed = ExpressionTemplate::parse(QString::fromUtf8(text), syntax);
        EXPECT_TRUE(unclosed.isMalformed()) << text;
        EXPECT_EQ(unclosed.evaluate({}), QString::fromUtf8(text));
    }

    // Parsing and evaluation recurse: nesting is bounded.
    const auto nested = [](int depth) {
        return QStringLiteral("{base64:").repeated(depth) + QStringLiteral("x") +
               QStringLiteral("}").repeated(depth);
    };
    EXPECT_FALSE(ExpressionTemplate::parse(nested(ExpressionTemplate::kMaxNesting), ExpressionSyntax::Braces)
                     .isMalformed());
    EXPECT_TRUE(ExpressionTemplate::parse(nested(100000), ExpressionSyntax::Braces).isMalformed());
}

TEST(CustomUploadExpressionsTest, XPathSubset) {
    const QString xml = QStringLiteral(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<upload xmlns:m="urn:m">
  <links><original>https://h.example/o.png</original><thumb size="s">https://h.example/t.png</thumb></links>
  <items><item>a</item><item>b<i>c</i></item><m:item>ns</m:item></items>
  <status code="ok">done &amp; kept</status>
</upload>)");
    const struct {
        const char *path;
        std::optional<QString> expected;
    } cases[] = {
        {"/upload/links/original", "https://h.example/o.png"},
        {"upload/links/original", "https://h.example/o.png"},
        {"//thumb", "https://h.example/t.png"},
        {"/upload/links/thumb/@size", "s"},
        {"//@code", "ok"},
        {"/upload/items/item[2]", "bc"},
        {"/upload/items/item[last()]", "bc"},
        {"/upload/items/item[2]/text()", "b"},
        {"/upload/items/m:item", "ns"},
        {"/upload/*/original", "https://h.example/o.png"},
        {"/upload/status", "done & kept"},
        {"/upload/items/item[3]", std::nullopt},
        {"/upload/missing", std::nullopt},
        {"/upload/items/item[@x='1']", std::nullopt},
        {"count(/upload/items/item)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xmlPathValue(xml, QString::fromUtf8(c.path)), c.expected) << c.path;
    EXPECT_EQ(xmlPathValue(QStringLiteral("<a><b>x</a>"), QStringLiteral("/a/b")), std::nullopt);
    // An answer nested deep enough to exhaust the stack is not read.
    const QString deep = QStringLiteral("<a>").repeated(100000) + QStringLiteral("</a>").repeated(100000);
    EXPECT_EQ(xmlPathValue(deep, QStringLiteral("//a")), std::nullopt);
}

// ---------------------------------------------------------------------------------------------------------
// Import

TEST(CustomUploaderImportTest, RefusesWhatShotlynCannotUse) {
    const struct {
        QByteArray json;
        QString problem;
    } cases[] = {
        {R"({"RequestURL":"ftp://h.example/up"})",
         "this uploader's RequestURL is not an http or https address"},
        {R"({"RequestURL":"file:///etc/passwd"})",
         "this uploader's RequestURL is not an http or https address"},
        {R"({"Name":"x"})", "this uploader names no RequestURL"},
        {R"({"RequestURL":"https://h.example/{prompt:Key}","Headers":{"A":"{select:a|b}","B":"{prompt}"}})",
         "this uploader uses {prompt:...}, {select:...} and {prompt}, which Shotlyn does not support"},
        {R"({"RequestURL":"https://h.example/","Arguments":{"t":"{input}","u":"{inputbox:Title}"}})",
         "this uploader uses {input} and {inputbox:...}, which Shotlyn does not support"},
        {R"({"RequestURL":"https://h.example/","URL":"{jsonn:url}"})",
         "this uploader uses {jsonn:...}, which Shotlyn does not support"},
        // A header's value may be a key: an unknown name in it is not repeated.
        {R"({"RequestURL":"https://h.example/","Headers":{"X-Key":"{sk_live_123}"},"URL":"{Prompt}"})",
         "this uploader uses an unknown expression in Headers (X-Key) and {Prompt}, which Shotlyn does not "
         "support"},
        {R"({"Version":"13.1.0","RequestURL":"https://h.example/","URL":"$prompt$/$1$"})",
         "this uploader uses $prompt$ and $1$, which Shotlyn does not support"},
        {R"({"RequestURL":"https://h.example/","DestinationType":"TextUploader, URLShortener"})",
         "this uploader does not upload images"},
        {R"({"RequestURL":"https://h.example/","RequestMethod":"TRACE"})",
         "this uploader's request method TRACE is not one of POST, GET, PUT, PATCH and DELETE"},
        {R"({"RequestURL":"https://h.example/","Body":"Form"})",
         "this uploader's Body Form is not one of None, MultipartFormData, FormURLEncoded, JSON, XML and "
         "Binary"},
        {R"({"RequestURL":"https://h.example/","Body":"MultipartFormData"})",
         "this uploader's multipart body has no FileFormName to send the picture under"},
        {R"({"RequestURL":"https://h.example/","ResponseType":"RedirectionURL"})",
         "this uploader reads its answer as RedirectionURL, which Shotlyn does not support"},
        {R"({"RequestURL":"https://h.example/","Headers":{"X-Key":"{json:key}"}})",
         "this uploader reads the answer ({json:...}) before the request is sent"},
        {R"({"RequestURL":"https://h.example/","URL":"{json:url"})",
         "this uploader's URL has an expression that is never closed or nested too deep"},
        {R"({"RequestURL":"https://h.example/","URL":"{regex:(a|1}"})",
         "the regular expression in this uploader's URL is not valid"},
        {R"({"RequestURL":"https://h.example/","RegexList":["a"],"URL":"$regex:2|1$"})",
         "this uploader's URL refers to a regular expression its RegexList does not hold"},
        {R"({"RequestURL":"https://h.example/","Headers":{"X-A: b":"c"}})",
         "one of this uploader's Headers has a name that is no HTTP header name"},
        {R"({"RequestURL":"https://h.example/","Arguments":{"n":5}})",
         "the value of n in this uploader's Arguments is not text"},
        {R"({"RequestURL":["https://h.example/"]})", "this uploader's RequestURL is not text"},
        {"RequestURL=https://h.example/", "the file is not JSON (illegal value at byte 1)"},
        {R"(["https://h.example/"])", "the file holds no JSON object"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(refusal(c.json), c.problem) << c.json.toStdString();
}

TEST(CustomUploaderImportTest, ReadsCurrentAndOlderFiles) {
    // A byte order mark, both spellings of the destination, the current syntax.
    const CustomUploader current =
        uploaderFrom("\xEF\xBB\xBF"
                     R"({"Version":"15.0.0","DestinationType":"ImageUploader, FileUploader",
        "RequestURL":"https://up.example/api","URL":"{json:url}","DeletionURL":"{json:del}","Extra":1,"Flags":[]})");
    EXPECT_EQ(current.name(), "up.example");
    EXPECT_TRUE(current.hasDeletionUrl());
    EXPECT_EQ(current.unknownMembers(), (QStringList{"Extra", "Flags"}));

    // An older file: RequestType, no Body, ResponseType "Text", a RegexList, the dollar syntax without a
    // Version.
    const CustomUploader older = uploaderFrom(R"j({"Name":"Old host","RequestType":"POST",
        "RequestURL":"http://old.example/up","FileFormName":"f","Arguments":{"k":"key"},"ResponseType":"Text",
        "RegexList":["(?<=,)(.*)(?=,.*,)"],"URL":"$regex:1|1$","ThumbnailURL":"","DeletionURL":""
})j");
    EXPECT_EQ(older.name(), "Old host");
    EXPECT_FALSE(older.hasDeletionUrl());
    EXPECT_TRUE(older.unknownMembers().isEmpty());
    EXPECT_TRUE(older.needsPlainHttpConsent());
    EXPECT_FALSE(older.plainHttpAllowed());
    CustomUploader consented = older;
    consented.allowPlainHttp();
    EXPECT_TRUE(consented.plainHttpAllowed());
    EXPECT_TRUE(CustomUploader::fromJson(consented.object(), nullptr)->plainHttpAllowed());
    EXPECT_TRUE(consented.unknownMembers().isEmpty());

    EXPECT_FALSE(uploaderFrom(R"({"RequestURL":"http://127.0.0.1:8080/up"})").needsPlainHttpConsent());
    EXPECT_FALSE(uploaderFrom(R"({"RequestURL":"https://h.example/up"})").needsPlainHttpConsent());
}

// ---------------------------------------------------------------------------------------------------------
// Requests

struct FormPart {
    QByteArray headers;
    QByteArray content;
};

QList<FormPart> multipartParts(const HttpRequest &request) {
    const QByteArray type = headerOf(request, "Content-Type");
    const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=") + 9);
    QList<FormPart> parts;
    QByteArray body = request.body;
    EXPECT_TRUE(body.startsWith(boundary + "\r\n"));
    EXPECT_TRUE(body.endsWith("\r\n" + boundary + "--\r\n"));
    body.chop(boundary.size() + 4);
    qsizetype at = boundary.size() + 2;
    while (at < body.size()) {
        qsizetype next = body.indexOf("\r\n" + boundary + "\r\n", at);
        if (next < 0)
            next = body.size() - 2; // the last part ends before the closing delimiter's CR LF
        const QByteArray part = body.mid(at, next - at);
        const qsizetype split = part.indexOf("\r\n\r\n");
        parts.append({part.left(split), part.mid(split + 4)});
        at = next + boundary.size() + 4;
    }
    return parts;
}

TEST(CustomUploadRequestTest, MultipartWithParametersHeadersAndArguments) {
    const CustomUploader uploader = uploaderFrom(R"({"RequestURL":"https://up.example/api?v=1",
        "Parameters":{"key":"a&b=c+d e","name":"{filename}"},
        "Headers":{"Authorization":"Basic {base64:me:secret}","X-Client":"shotlyn"},
        "Body":"MultipartFormData","FileFormName":"file\"x",
        "Arguments":{"title":"{filename}","note":"line 1\r\nline 2"}})");
    CustomUploadFile file = kPicture;
    file.fileName = QStringLiteral("a\"b\r\nc.png");
    QString problem;
    const auto request = buildCustomUploadRequest(uploader, file, &problem);
    ASSERT_TRUE(request) << problem.toStdString();
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->url.toEncoded(),
              "https://up.example/api?v=1&key=a%26b%3Dc%2Bd%20e&name=a%22b%0D%0Ac.png");
    const QUrlQuery query(request->url);
    EXPECT_EQ(query.queryItemValue("key", QUrl::FullyDecoded), "a&b=c+d e");
    EXPECT_EQ(headerOf(*request, "Authorization"), "Basic bWU6c2VjcmV0");
    EXPECT_EQ(headerOf(*request, "X-Client"), "shotlyn");
    EXPECT_TRUE(headerOf(*request, "Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<FormPart> parts = multipartParts(*request);
    ASSERT_EQ(parts.size(), 3);
    // Arguments in the object's order (QJsonObject keeps its keys sorted), then the file.
    EXPECT_EQ(parts[0].headers, "Content-Disposition: form-data; name=\"note\"");
    EXPECT_EQ(parts[0].content, "line 1\r\nline 2");
    EXPECT_EQ(parts[1].headers, "Content-Disposition: form-data; name=\"title\"");
    EXPECT_EQ(parts[1].content, "a\"b\r\nc.png");
    EXPECT_EQ(parts[2].headers,
              "Content-Disposition: form-data; name=\"file%22x\"; filename=\"a%22b%0D%0Ac.png\"\r\n"
              "Content-Type: image/png");
    EXPECT_EQ(parts[2].content, kPicture.bytes);

    // Each body has a boundary of its own.
    const auto again = buildCustomUploadRequest(uploader, file, nullptr);
    ASSERT_TRUE(again);
    EXPECT_NE(headerOf(*again, "Content-Type"), headerOf(*request, "Content-Type"));
}

TEST(CustomUploadRequestTest, EachBodyKind) {
    CustomUploadFile file = kPicture;
    file.fileName = QStringLiteral("q\"uote\\<&'>\n.png");
    const struct {
        QByteArray json;
        QByteArray method;
        QByteArray contentType;
        QByteArray body;
    } cases[] = {
        {R"({"RequestURL":"https://h.example/","Body":"FormURLEncoded","Arguments":{"a":"1","b":"x y&z=é"}})",
         "POST", "application/x-www-form-urlencoded", "a=1&b=x%20y%26z%3D%C3%A9"},
        // An older file with Arguments and no FileFormName sends them form-encoded.
        {R"({"RequestURL":"https://h.example/","RequestType":"put","Arguments":{"a":"$filename$"}})", "PUT",
         "application/x-www-form-urlencoded", "a=q%22uote%5C%3C%26%27%3E%0A.png"},
        {R"({"RequestURL":"https://h.example/","RequestMethod":"PATCH","Body":"Binary"})", "PATCH",
         "image/png", kPicture.bytes},
        {R"({"RequestURL":"https://h.example/","RequestMethod":"GET","Body":"None","Arguments":{"a":"1"}})",
         "GET", "", ""},
        {R"({"RequestURL":"https://h.example/","RequestMethod":"DELETE"})", "DELETE", "", ""},
        {R"({"RequestURL":"https://h.example/","Body":"XML","Data":"<up name=\"{filename}\">{filename}</up>"})",
         "POST", "application/xml",
         "<up name=\"q&quot;uote\\&lt;&amp;&apos;&gt;\n.png\">q&quot;uote\\&lt;&amp;&apos;&gt;\n.png</up>"},
        // The file's own Content-Type goes out as given.
        {R"({"RequestURL":"https://h.example/","Body":"Binary","Headers":{"content-type":"application/x-shot"}})",
         "POST", "application/x-shot", kPicture.bytes},
    };
    for (const auto &c : cases) {
        QString problem;
        const auto request = buildCustomUploadRequest(uploaderFrom(c.json), file, &problem);
        ASSERT_TRUE(request) << problem.toStdString();
        EXPECT_EQ(request->method, c.method) << c.json.toStdString();
        EXPECT_EQ(headerOf(*request, "Content-Type"), c.contentType) << c.json.toStdString();
        EXPECT_EQ(request->body, c.body) << c.json.toStdString();
        int contentTypes = 0;
        for (const auto &header : request->extraHeaders)
            contentTypes += header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
        EXPECT_LE(contentTypes, 1);
    }
}

TEST(CustomUploadRequestTest, JsonBodyStaysValidWhateverTheFileName) {
    const CustomUploader uploader = uploaderFrom(R"({"RequestURL":"https://h.example/","Body":"JSON",
        "Data":"{\"name\": \"{filename}\", \"title\": \"x \\\"{filename}\\\" y\", \"bare\": {filename},
                 \"count\": {random:12}, \"on\": {random:true}, \"auth\": \"{base64:a}\"}"})");
    CustomUploadFile file = kPicture;
    file.fileName = QStringLiteral("evil\", \"admin\": true, \"x\": \"\\\n.png");
    const auto request = buildCustomUploadRequest(uploader, file, nullptr);
    ASSERT_TRUE(request);
    EXPECT_EQ(headerOf(*request, "Content-Type"), "application/json");
    QJsonParseError error;
    const QJsonObject body = QJsonDocument::fromJson(request->body, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << request->body.toStdString();
    EXPECT_EQ(body.keys(), (QStringList{"auth", "bare", "count", "name", "on", "title"}));
    EXPECT_EQ(body.value("name").toString(), file.fileName);
    EXPECT_EQ(body.value("title").toString(), "x \"" + file.fileName + "\" y");
    EXPECT_EQ(body.value("bare").toString(), file.fileName);
    EXPECT_EQ(body.value("count").toInt(), 12);
    EXPECT_EQ(body.value("on").toBool(), true);
    EXPECT_EQ(body.value("auth").toString(), "YQ==");
}

TEST(CustomUploadRequestTest, ControlCharactersInHeadersRefuseWithoutShowingTheValue) {
    const struct {
        QByteArray json;
        QString fileName;
    } cases[] = {
        {R"({"RequestURL":"https://h.example/","Headers":{"X-Key":"sekrit\r\nX-Evil: 1"}})", "a.png"},
        {R"({"RequestURL":"https://h.example/","Headers":{"X-Key":"sekrit\u0000"}})", "a.png"},
        {R"({"RequestURL":"https://h.example/","Headers":{"X-Name":"sekrit {filename}"}})",
         "a\nX-Evil: 1.png"},
    };
    for (const auto &c : cases) {
        CustomUploadFile file = kPicture;
        file.fileName = c.fileName;
        QString problem;
        EXPECT_FALSE(buildCustomUploadRequest(uploaderFrom(c.json), file, &problem)) << c.json.toStdString();
        EXPECT_TRUE(problem.startsWith("the value of the header X-")) << problem.toStdString();
        EXPECT_FALSE(problem.contains("sekrit") || problem.contains("Evil") || problem.contains('\n'))
            << problem.toStdString();
    }
}

TEST(CustomUploadRequestTest, ValuesInTheRequestUrlCannotChangeItsShape) {
    const CustomUploader random =
        uploaderFrom(R"({"RequestURL":"https://{random:a|b}.h.example/{filename}","Body":"Binary"})");
    EXPECT_EQ(random.name(), "a.h.example"); // the same each time it is shown
    QSet<QByteArray> urls;
    for (int i = 0; i < 50; ++i)
        urls.insert(buildCustomUploadRequest(random, kPicture, nullptr).value().url.toEncoded());
    EXPECT_EQ(urls,
              (QSet<QByteArray>{"https://a.h.example/shot%201.png", "https://b.h.example/shot%201.png"}));

    // A file name in the path or query stays one piece of it.
    const CustomUploader byName =
        uploaderFrom(R"({"RequestURL":"https://h.example/up/{filename}?t={base64:{filename}}"})");
    CustomUploadFile file = kPicture;
    file.fileName = QStringLiteral("@x?y#z%&.png");
    const auto request = buildCustomUploadRequest(byName, file, nullptr);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url.host(), "h.example");
    EXPECT_EQ(request->url.path(), "/up/@x?y#z%&.png");
    EXPECT_EQ(QUrlQuery(request->url).queryItemValue("t", QUrl::FullyDecoded), "QHg/eSN6JSYucG5n");
    EXPECT_FALSE(request->url.hasFragment());

    const CustomUploader toFtp =
        uploaderFrom(R"({"RequestURL":"{random:https://h.example/|ftp://h.example/}"})");
    QString problem;
    for (int i = 0; i < 50 && problem.isEmpty(); ++i)
        buildCustomUploadRequest(toFtp, kPicture, &problem);
    EXPECT_EQ(problem, "the uploader's request URL is not an http or https address");
}

// ---------------------------------------------------------------------------------------------------------
// Answers

TEST(CustomUploadAnswerTest, LinksFromEachKindOfAnswer) {
    const struct {
        QByteArray json;
        HttpResponse response;
        ImageLinks links;
    } cases[] = {
        {R"({"RequestURL":"https://h.example/","URL":"{json:data.images[1].links.url}",
            "ThumbnailURL":"{json:data.images[1].links.thumb}","DeletionURL":"{json:data.images[1].del}"})",
         answer(201, R"({"data":{"images":[{},{"links":{"url":"https://h.example/i.png",
                        "thumb":"https://h.example/t.png"},"del":"https://h.example/d/9"}]}})"),
         {"https://h.example/i.png", "https://h.example/i.png", "https://h.example/d/9",
          "https://h.example/t.png", "https://h.example/t.png"}},
        // No URL member: a plain-text answer is the link.
        {R"({"RequestURL":"https://h.example/"})",
         answer(200, "  https://h.example/p.png\r\n"),
         {"https://h.example/p.png", "https://h.example/p.png", "", "https://h.example/p.png",
          "https://h.example/p.png"}},
        {R"({"RequestURL":"https://h.example/","URL":"{xml:/files/file[1]/url}"})",
         answer(200, "<?xml version=\"1.0\"?><files><file><url>https://h.example/x.png</url></file></files>"),
         {"https://h.example/x.png", "https://h.example/x.png", "", "https://h.example/x.png",
          "https://h.example/x.png"}},
        {R"({"RequestURL":"https://h.example/","URL":"https://h.example/{regex:id=(\\w+)|1}.png"})",
         answer(200, "ok id=Ab3 size=9"),
         {"https://h.example/Ab3.png", "https://h.example/Ab3.png", "", "https://h.example/Ab3.png",
          "https://h.example/Ab3.png"}},
        {R"({"RequestURL":"https://h.example/","URL":"{header:location}","DeletionURL":"{responseurl}/delete"})",
         answer(200, "", {"HTTP/1.1 200 OK", "Location: https://h.example/loc.png"}),
         {"https://h.example/loc.png", "https://h.example/loc.png", "https://host.example/final/7/delete",
          "https://h.example/loc.png", "https://h.example/loc.png"}},
        // An older file: no Version, the dollar syntax, its RegexList.
        {R"j({"RequestType":"POST","RequestURL":"https://h.example/","FileFormName":"f","ResponseType":"Text",
            "RegexList":["(?<=,)(.*)(?=,.*,)"],"URL":"$regex:1|1$","ThumbnailURL":"$regex:1$?thumb"})j",
         answer(200, "0,https://h.example/o.png,1,2"),
         {"https://h.example/o.png", "https://h.example/o.png", "", "https://h.example/o.png?thumb",
          "https://h.example/o.png?thumb"}},
        // Links that are no web links are dropped; the thumbnails fall back to the direct link.
        {R"({"RequestURL":"https://h.example/","URL":"{json:u}","ThumbnailURL":"{json:t}","DeletionURL":"{json:d}"})",
         answer(200,
                R"j({"u":"https://h.example/u.png","t":"javascript:alert(1)","d":"file:///etc/passwd"})j"),
         {"https://h.example/u.png", "https://h.example/u.png", "", "https://h.example/u.png",
          "https://h.example/u.png"}},
    };
    for (const auto &c : cases) {
        const UploadOutcome outcome = readCustomUploadAnswer(uploaderFrom(c.json), c.response, "shot.png");
        ASSERT_TRUE(outcome.ok()) << outcome.message.toStdString() << " " << c.json.toStdString();
        EXPECT_EQ(outcome.image.name, "shot.png");
        EXPECT_FALSE(outcome.image.inAccount);
        const ImageLinks &links = outcome.image.links;
        EXPECT_EQ(links.direct, c.links.direct) << c.json.toStdString();
        EXPECT_EQ(links.page, c.links.page);
        EXPECT_EQ(links.deletePage, c.links.deletePage) << c.json.toStdString();
        EXPECT_EQ(links.smallSquare, c.links.smallSquare) << c.json.toStdString();
        EXPECT_EQ(links.largeThumbnail, c.links.largeThumbnail);
    }
}

TEST(CustomUploadAnswerTest, FailuresAndTheirMessages) {
    const QByteArray withError = R"({"RequestURL":"https://h.example/","URL":"{json:url}",
                                    "ErrorMessage":"{json:error.message}"})";
    HttpResponse timedOut;
    timedOut.failure = HttpResponse::Failure::TimedOut;
    timedOut.errorText = QStringLiteral("Timeout was reached");
    const QString longText(400, QLatin1Char('x'));
    const struct {
        QByteArray json;
        HttpResponse response;
        UploadError error;
        QString message;
    } cases[] = {
        {withError, timedOut, UploadError::TimedOut, "Send Error: Timeout was reached"},
        {withError, answer(400, R"({"error":{"message":"  File\r\ntoo\tbig  "}})"), UploadError::Rejected,
         "Send Error: File too big"},
        {withError, answer(400, R"({"error":{"message":")" + longText.toUtf8() + R"("}})"),
         UploadError::Rejected, "Send Error: " + longText.left(297) + "..."},
        {withError, answer(413, "<html>too large</html>", {"HTTP/1.1 413 Payload Too Large", "Server: x"}),
         UploadError::Rejected, "Send Error: HTTP 413 Payload Too Large"},
        {R"({"RequestURL":"https://h.example/"})", answer(502, "", {"HTTP/2 502"}), UploadError::Rejected,
         "Send Error: HTTP 502"},
        // A success without a link fails; the host's error text says why when the uploader reads one.
        {withError, answer(200, R"({"files":[]})"), UploadError::Rejected,
         "Send Error: the host's answer holds no link to the picture"},
        {withError, answer(200, R"({"error":{"message":"quota used up"}})"), UploadError::Rejected,
         "Send Error: quota used up"},
        {withError, answer(200, R"j({"url":"javascript:alert(1)"})j"), UploadError::Rejected,
         "Send Error: the host's answer holds no link to the picture"},
        {R"({"RequestURL":"https://h.example/"})", answer(200, "Upload failed: disk full"),
         UploadError::Rejected, "Send Error: the host's answer holds no link to the picture"},
    };
    for (const auto &c : cases) {
        const UploadOutcome outcome = readCustomUploadAnswer(uploaderFrom(c.json), c.response, "shot.png");
        EXPECT_EQ(outcome.error, c.error) << c.message.toStdString();
        EXPECT_EQ(outcome.message, c.message);
        EXPECT_TRUE(outcome.image.links.direct.isEmpty());
    }
}

} // namespace
