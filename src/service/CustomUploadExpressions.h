// Parses and evaluates the expressions of custom uploader templates ("{json:data.link}", "$filename$").
#pragma once

#include "service/HttpClient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// How a custom uploader writes its expressions: "{name:argument|argument}" with nesting (current files), or
// "$name:argument|argument$" without (files written before the braces came in).
enum class ExpressionSyntax { Braces, Dollars };

struct TemplateExpression;

// One piece of a template: literal text, or an expression when expression is set.
struct TemplatePiece {
    QString text;
    std::shared_ptr<const TemplateExpression> expression;
};

// What an expression is evaluated with: the picture's name, and on the answer side the host's answer.
struct ExpressionContext {
    ExpressionSyntax syntax = ExpressionSyntax::Braces;
    QString fileName;
    const HttpResponse *response = nullptr; // nullptr on the request side: answer expressions give nothing
    QStringList regexList;                  // the RegexList of older files, for "$regex:1|2$"
    bool firstAlternative = false; // random takes its first alternative: a stable view of the uploader
};

// A template string cut into literal text and expressions. Backslash escapes the syntax's own characters
// ("\{", "\}", "\|", "\$", "\\"); a backslash before anything else is kept. Braces that do not open an
// expression ("{\"a\": 1}", "a{2,3}") are literal text, so JSON bodies need no escapes.
class ExpressionTemplate {
public:
    static ExpressionTemplate parse(const QString &text, ExpressionSyntax syntax);

    const QList<TemplatePiece> &pieces() const { return m_pieces; }
    // Every expression, nested ones included, outermost first.
    QList<const TemplateExpression *> expressions() const;
    // An expression that is opened and never closed ("{json:url"), or expressions nested deeper than
    // kMaxNesting; the template is then all text.
    bool isMalformed() const { return m_malformed; }
    static constexpr int kMaxNesting = 16;
    bool isLiteral() const;
    QString literalText() const; // the text of the literal pieces, in order

    QString evaluate(const ExpressionContext &context) const;

private:
    friend class TemplateParser;
    QList<TemplatePiece> m_pieces;
    bool m_malformed = false;
};

struct TemplateExpression {
    QString name;     // in lower case: "json", "filename"
    QString spelling; // for messages, in the file's syntax: "{json:...}", "$filename$"
    ExpressionSyntax syntax = ExpressionSyntax::Braces;
    // The text after the colon, split at "|"; empty when the expression has no colon.
    QList<ExpressionTemplate> arguments;
};

// What an expression name means to Shotlyn.
enum class ExpressionKind {
    Unknown,
    AsksUser,     // prompt, select, inputbox, and input (the text of text uploads)
    RequestValue, // filename, random, base64: usable anywhere
    AnswerValue   // response, responseurl, header, json, xml, regex: only where the answer is read
};
ExpressionKind expressionKind(const QString &name);

QString evaluateExpression(const TemplateExpression &expression, const ExpressionContext &context);

// The value a JsonPath ("data.link", "files[0].url", "[0].url", "$.a['b']") selects in a JSON text, as text:
// strings as they are, numbers and booleans written out, objects and arrays as compact JSON. nullopt when the
// text is no JSON or the path selects nothing (or uses more than names and indexes).
std::optional<QString> jsonPathValue(const QString &json, const QString &path);

// The string value of the first node an XPath selects in an XML text: absolute and relative element paths,
// "//" descendants, "*", "[n]" and "[last()]", "@attribute", "text()". nullopt when it selects nothing or
// uses more XPath than that.
std::optional<QString> xmlPathValue(const QString &xml, const QString &path);

// The group (number, name, or empty for the whole match) of the pattern's first match in text; nullopt when
// the pattern is invalid, does not match or has no such group.
std::optional<QString> regexValue(const QString &text, const QString &pattern, const QString &group);
