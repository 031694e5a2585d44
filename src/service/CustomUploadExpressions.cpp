#include "service/CustomUploadExpressions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <cmath>
#include <vector>

namespace {

bool isNameStart(QChar c, ExpressionSyntax syntax) {
    // Older files also wrote "$1$" for the first entry of their RegexList: a name, if one Shotlyn refuses.
    return c.isLetter() || (syntax == ExpressionSyntax::Dollars && (c.isDigit() || c == QLatin1Char('_')));
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QString argumentText(const TemplateExpression &expression, const ExpressionContext &context, int from = 0) {
    QStringList parts;
    for (int i = from; i < expression.arguments.size(); ++i)
        parts += expression.arguments.at(i).evaluate(context);
    return parts.join(QLatin1Char('|'));
}

QString answerText(const ExpressionContext &context) {
    return context.response ? QString::fromUtf8(context.response->body) : QString();
}

// A path expression's input: the answer, or the first argument when there are two ("{json:{response}|a.b}").
QString pathValue(const TemplateExpression &expression, const ExpressionContext &context,
                  std::optional<QString> (*select)(const QString &, const QString &)) {
    const auto &arguments = expression.arguments;
    if (arguments.isEmpty())
        return {};
    const bool withInput = arguments.size() >= 2;
    const QString input = withInput ? arguments.at(0).evaluate(context) : answerText(context);
    return select(input, argumentText(expression, context, withInput ? 1 : 0)).value_or(QString());
}

QString regexExpressionValue(const TemplateExpression &expression, const ExpressionContext &context) {
    const auto &arguments = expression.arguments;
    if (expression.syntax == ExpressionSyntax::Dollars) {
        // "$regex:n$", "$regex:n|group$" or "$regex:n,group$": the n-th pattern of the RegexList.
        QString reference = argumentText(expression, context);
        reference.replace(QLatin1Char(','), QLatin1Char('|'));
        const QString index = reference.section(QLatin1Char('|'), 0, 0).trimmed();
        const QString group = reference.section(QLatin1Char('|'), 1).trimmed();
        bool ok = false;
        const int n = index.toInt(&ok);
        if (!ok || n < 1 || n > context.regexList.size())
            return {};
        return regexValue(answerText(context), context.regexList.at(n - 1), group).value_or(QString());
    }
    switch (arguments.size()) {
    case 1:
        return regexValue(answerText(context), arguments.at(0).evaluate(context), {}).value_or(QString());
    case 2:
        return regexValue(answerText(context), arguments.at(0).evaluate(context),
                          arguments.at(1).evaluate(context))
            .value_or(QString());
    case 3:
        return regexValue(arguments.at(0).evaluate(context), arguments.at(1).evaluate(context),
                          arguments.at(2).evaluate(context))
            .value_or(QString());
    default:
        return {};
    }
}

QString headerValue(const HttpResponse &response, const QString &name) {
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return {};
    for (qsizetype i = 1; i < response.headerLines.size(); ++i) {
        const QString line = QString::fromLatin1(response.headerLines.at(i));
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Parsing

class TemplateParser {
public:
    TemplateParser(const QString &text, ExpressionSyntax syntax) : m_text(text), m_syntax(syntax) {}

    ExpressionTemplate parse() {
        ExpressionTemplate result;
        result.m_pieces = m_syntax == ExpressionSyntax::Braces ? parseBraces(false) : parseDollars();
        if (m_malformed) {
            result.m_pieces = {TemplatePiece{m_text, nullptr}};
            result.m_malformed = true;
        }
        return result;
    }

private:
    QChar peek(qsizetype offset = 0) const {
        const qsizetype at = m_pos + offset;
        return at < m_text.size() ? m_text.at(at) : QChar();
    }

    bool isEscapable(QChar c) const {
        return c == QLatin1Char('\\') || c == QLatin1Char('|') || c == QLatin1Char('$') ||
               (m_syntax == ExpressionSyntax::Braces && (c == QLatin1Char('{') || c == QLatin1Char('}')));
    }

    // The name at m_pos when an expression opens there ("json" then ':' or the closing character).
    QString nameAt(QChar close) const {
        qsizetype end = m_pos;
        if (end >= m_text.size() || !isNameStart(m_text.at(end), m_syntax))
            return {};
        while (end < m_text.size() && isNameChar(m_text.at(end)))
            ++end;
        if (end >= m_text.size() || (m_text.at(end) != QLatin1Char(':') && m_text.at(end) != close))
            return {};
        return m_text.mid(m_pos, end - m_pos);
    }

    static void appendText(QList<TemplatePiece> &pieces, const QString &text) {
        if (!pieces.isEmpty() && !pieces.last().expression)
            pieces.last().text += text;
        else
            pieces.append(TemplatePiece{text, nullptr});
    }

    // Stops before an unescaped '|' or '}' when nested (inside an expression's argument).
    QList<TemplatePiece> parseBraces(bool nested) {
        QList<TemplatePiece> pieces;
        while (m_pos < m_text.size() && !m_malformed) {
            const QChar c = peek();
            if (c == QLatin1Char('\\') && isEscapable(peek(1))) {
                appendText(pieces, peek(1));
                m_pos += 2;
            } else if (nested && (c == QLatin1Char('|') || c == QLatin1Char('}'))) {
                break;
            } else if (c == QLatin1Char('{')) {
                ++m_pos;
                const QString name = nameAt(QLatin1Char('}'));
                if (name.isEmpty()) {
                    appendText(pieces, c);
                    continue;
                }
                pieces.append(TemplatePiece{{}, parseBracesExpression(name)});
            } else {
                appendText(pieces, c);
                ++m_pos;
            }
        }
        return pieces;
    }

    std::shared_ptr<const TemplateExpression> parseBracesExpression(const QString &name) {
        if (++m_depth > ExpressionTemplate::kMaxNesting)
            m_malformed = true; // parsing and evaluation recurse: a crafted file must not exhaust the stack
        const auto leave = qScopeGuard([this] { --m_depth; });
        auto expression = std::make_shared<TemplateExpression>();
        expression->name = name.toLower();
        expression->syntax = ExpressionSyntax::Braces;
        m_pos += name.size();
        const bool hasArguments = peek() == QLatin1Char(':');
        expression->spelling =
            QLatin1Char('{') + name + (hasArguments ? QStringLiteral(":...}") : QStringLiteral("}"));
        ++m_pos; // ':' or '}'
        if (hasArguments) {
            for (;;) {
                ExpressionTemplate argument;
                argument.m_pieces = parseBraces(true);
                expression->arguments.append(argument);
                if (m_malformed)
                    break;
                if (m_pos >= m_text.size()) {
                    m_malformed = true;
                    break;
                }
                const QChar stop = m_text.at(m_pos++);
                if (stop == QLatin1Char('}'))
                    break;
            }
        }
        return expression;
    }

    QList<TemplatePiece> parseDollars() {
        QList<TemplatePiece> pieces;
        while (m_pos < m_text.size() && !m_malformed) {
            const QChar c = peek();
            if (c == QLatin1Char('\\') && isEscapable(peek(1))) {
                appendText(pieces, peek(1));
                m_pos += 2;
                continue;
            }
            if (c == QLatin1Char('$')) {
                ++m_pos;
                const QString name = nameAt(QLatin1Char('$'));
                if (!name.isEmpty()) {
                    if (auto expression = parseDollarsExpression(name)) {
                        pieces.append(TemplatePiece{{}, expression});
                        continue;
                    }
                }
                appendText(pieces, c);
                continue;
            }
            appendText(pieces, c);
            ++m_pos;
        }
        return pieces;
    }

    // nullptr when the '$' turns out to be text (no closing '$' after an unknown name).
    std::shared_ptr<const TemplateExpression> parseDollarsExpression(const QString &name) {
        const qsizetype start = m_pos;
        auto expression = std::make_shared<TemplateExpression>();
        expression->name = name.toLower();
        expression->syntax = ExpressionSyntax::Dollars;
        m_pos += name.size();
        const bool hasArguments = peek() == QLatin1Char(':');
        expression->spelling =
            QLatin1Char('$') + name + (hasArguments ? QStringLiteral(":...$") : QStringLiteral("$"));
        ++m_pos;
        if (!hasArguments)
            return expression;
        QString argument;
        while (m_pos < m_text.size()) {
            const QChar c = peek();
            if (c == QLatin1Char('\\') && isEscapable(peek(1))) {
                argument += peek(1);
                m_pos += 2;
            } else if (c == QLatin1Char('|') || c == QLatin1Char('$')) {
                ExpressionTemplate part;
                part.m_pieces = {TemplatePiece{argument, nullptr}};
                expression->arguments.append(part);
                argument.clear();
                ++m_pos;
                if (c == QLatin1Char('$'))
                    return expression;
            } else {
                argument += c;
                ++m_pos;
            }
        }
        if (expressionKind(expression->name) != ExpressionKind::Unknown) {
            m_malformed = true;
            return expression;
        }
        m_pos = start;
        return nullptr;
    }

    const QString &m_text;
    ExpressionSyntax m_syntax;
    qsizetype m_pos = 0;
    bool m_malformed = false;
    int m_depth = 0;
};

ExpressionTemplate ExpressionTemplate::parse(const QString &text, ExpressionSyntax syntax) {
    return TemplateParser(text, syntax).parse();
}

QList<const TemplateExpression *> ExpressionTemplate::expressions() const {
    QList<const TemplateExpression *> all;
    for (const TemplatePiece &piece : m_pieces) {
        if (!piece.expression)
            continue;
        all.append(piece.expression.get());
        for (const ExpressionTemplate &argument : piece.expression->arguments)
            all += argument.expressions();
    }
    return all;
}

bool ExpressionTemplate::isLiteral() const {
    for (const TemplatePiece &piece : m_pieces) {
        if (piece.expression)
            return false;
    }
    return true;
}

QString ExpressionTemplate::literalText() const {
    QString text;
    for (const TemplatePiece &piece : m_pieces)
        text += piece.text;
    return text;
}

QString ExpressionTemplate::evaluate(const ExpressionContext &context) const {
    QString text;
    for (const TemplatePiece &piece : m_pieces)
        text += piece.expression ? evaluateExpression(*piece.expression, context) : piece.text;
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// Evaluation

ExpressionKind expressionKind(const QString &name) {
    static const char *const asking[] = {"prompt", "select", "inputbox", "input"};
    static const char *const request[] = {"filename", "random", "base64"};
    static const char *const answer[] = {"response", "responseurl", "header", "json", "xml", "regex"};
    const QString lower = name.toLower();
    for (const char *known : asking) {
        if (lower == QLatin1String(known))
            return ExpressionKind::AsksUser;
    }
    for (const char *known : request) {
        if (lower == QLatin1String(known))
            return ExpressionKind::RequestValue;
    }
    for (const char *known : answer) {
        if (lower == QLatin1String(known))
            return ExpressionKind::AnswerValue;
    }
    return ExpressionKind::Unknown;
}

QString evaluateExpression(const TemplateExpression &expression, const ExpressionContext &context) {
    const QString &name = expression.name;
    if (name == QLatin1String("filename"))
        return context.fileName;
    if (name == QLatin1String("random")) {
        if (expression.arguments.isEmpty())
            return {};
        const auto pick = context.firstAlternative
                              ? 0
                              : QRandomGenerator::system()->bounded(quint32(expression.arguments.size()));
        return expression.arguments.at(qsizetype(pick)).evaluate(context);
    }
    if (name == QLatin1String("base64"))
        return QString::fromLatin1(argumentText(expression, context).toUtf8().toBase64());
    if (!context.response)
        return {};
    if (name == QLatin1String("response"))
        return answerText(context);
    if (name == QLatin1String("responseurl"))
        return context.response->effectiveUrl.toString(QUrl::FullyEncoded);
    if (name == QLatin1String("header"))
        return headerValue(*context.response, argumentText(expression, context));
    if (name == QLatin1String("json"))
        return pathValue(expression, context, jsonPathValue);
    if (name == QLatin1String("xml"))
        return pathValue(expression, context, xmlPathValue);
    if (name == QLatin1String("regex"))
        return regexExpressionValue(expression, context);
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// JSON

namespace {

struct JsonStep {
    QString key;
    qsizetype index = -1; // an array index when key is empty
};

std::optional<QList<JsonStep>> parseJsonPath(const QString &text) {
    QString path = text.trimmed();
    if (path.startsWith(QLatin1Char('$')))
        path.remove(0, 1);
    QList<JsonStep> steps;
    qsizetype i = 0;
    while (i < path.size()) {
        if (path.at(i) == QLatin1Char('.')) {
            ++i;
            if (i < path.size() && path.at(i) == QLatin1Char('.'))
                return std::nullopt; // recursive descent
            continue;
        }
        if (path.at(i) == QLatin1Char('[')) {
            const qsizetype close = path.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                return std::nullopt;
            const QString inside = path.mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            if (inside.size() >= 2 &&
                (inside.front() == QLatin1Char('\'') || inside.front() == QLatin1Char('"')) &&
                inside.back() == inside.front()) {
                steps.append({inside.mid(1, inside.size() - 2), -1});
                continue;
            }
            bool ok = false;
            const int index = inside.toInt(&ok);
            if (!ok || index < 0)
                return std::nullopt;
            steps.append({QString(), index});
            continue;
        }
        qsizetype end = i;
        while (end < path.size() && path.at(end) != QLatin1Char('.') && path.at(end) != QLatin1Char('['))
            ++end;
        const QString key = path.mid(i, end - i);
        if (key == QLatin1String("*"))
            return std::nullopt;
        steps.append({key, -1});
        i = end;
    }
    return steps;
}

QString jsonText(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

} // namespace

std::optional<QString> jsonPathValue(const QString &json, const QString &path) {
    const auto steps = parseJsonPath(path);
    if (!steps)
        return std::nullopt;
    QString text = json;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    for (const JsonStep &step : *steps) {
        if (step.key.isEmpty() && step.index >= 0) {
            if (!value.isArray() || step.index >= value.toArray().size())
                return std::nullopt;
            value = value.toArray().at(step.index);
        } else {
            if (!value.isObject() || !value.toObject().contains(step.key))
                return std::nullopt;
            value = value.toObject().value(step.key);
        }
    }
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return jsonText(value);
}

// ---------------------------------------------------------------------------------------------------------
// XML

namespace {

// The XML answer as a tree: node 0 is the document; an element's content keeps text and children in order.
struct XmlNode {
    struct Content {
        qsizetype child = -1; // an element, or text when -1
        QString text;
    };
    QString name;
    QList<QPair<QString, QString>> attributes;
    QList<Content> content;
};

constexpr qsizetype kMaxXmlDepth = 256;

std::optional<std::vector<XmlNode>> readXml(const QString &xml) {
    std::vector<XmlNode> nodes(1);
    QList<qsizetype> open = {0};
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (open.size() > kMaxXmlDepth)
                return std::nullopt; // the string value and "//" recurse
            XmlNode node;
            node.name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                node.attributes.append({attribute.qualifiedName().toString(), attribute.value().toString()});
            nodes.push_back(node);
            const qsizetype index = qsizetype(nodes.size()) - 1;
            nodes[size_t(open.last())].content.append(XmlNode::Content{index, QString()});
            open.append(index);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.removeLast();
            break;
        case QXmlStreamReader::Characters:
            nodes[size_t(open.last())].content.append(XmlNode::Content{-1, reader.text().toString()});
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return nodes;
}

QString stringValue(const std::vector<XmlNode> &nodes, qsizetype index) {
    QString text;
    for (const XmlNode::Content &item : nodes[size_t(index)].content)
        text += item.child >= 0 ? stringValue(nodes, item.child) : item.text;
    return text;
}

struct XmlStep {
    bool descendants = false; // after "//"
    enum { Element, Attribute, Text, Self } kind = Element;
    QString name;        // "*" for any
    qsizetype index = 0; // 1-based position predicate; 0 none, -1 last()
};

std::optional<QList<XmlStep>> parseXPath(const QString &text) {
    QString path = text.trimmed();
    if (path.isEmpty())
        return std::nullopt;
    QList<XmlStep> steps;
    bool descendants = false;
    if (path.startsWith(QLatin1String("//"))) {
        descendants = true;
        path.remove(0, 2);
    } else if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &rawPart : parts) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty()) {
            if (descendants)
                return std::nullopt; // "///"
            descendants = true;
            continue;
        }
        XmlStep step;
        step.descendants = std::exchange(descendants, false);
        QString test = part;
        const qsizetype open = part.indexOf(QLatin1Char('['));
        if (open >= 0) {
            if (!part.endsWith(QLatin1Char(']')))
                return std::nullopt;
            const QString predicate = part.mid(open + 1, part.size() - open - 2).trimmed();
            test = part.left(open).trimmed();
            bool ok = false;
            const int position = predicate.toInt(&ok);
            if (predicate == QLatin1String("last()"))
                step.index = -1;
            else if (ok && position >= 1)
                step.index = position;
            else
                return std::nullopt;
        }
        if (test == QLatin1String("text()")) {
            step.kind = XmlStep::Text;
        } else if (test == QLatin1String(".")) {
            step.kind = XmlStep::Self;
        } else if (test.startsWith(QLatin1Char('@'))) {
            step.kind = XmlStep::Attribute;
            step.name = test.mid(1);
        } else {
            step.name = test;
        }
        if ((step.kind == XmlStep::Element || step.kind == XmlStep::Attribute) && step.name.isEmpty())
            return std::nullopt;
        if (step.kind == XmlStep::Element && step.name != QLatin1String("*")) {
            for (const QChar c : step.name) {
                if (!isNameChar(c) && c != QLatin1Char('-') && c != QLatin1Char('.') && c != QLatin1Char(':'))
                    return std::nullopt; // a function, an axis, an operator
            }
        }
        steps.append(step);
    }
    if (descendants)
        return std::nullopt; // ends in '/'
    return steps;
}

void collectDescendants(const std::vector<XmlNode> &nodes, qsizetype index, QList<qsizetype> &into) {
    for (const XmlNode::Content &item : nodes[size_t(index)].content) {
        if (item.child >= 0) {
            into.append(item.child);
            collectDescendants(nodes, item.child, into);
        }
    }
}

template <typename T> QList<T> pickPosition(const QList<T> &matches, qsizetype index) {
    if (index == 0)
        return matches;
    if (matches.isEmpty())
        return {};
    if (index == -1)
        return {matches.last()};
    return index <= matches.size() ? QList<T>{matches.at(index - 1)} : QList<T>{};
}

} // namespace

std::optional<QString> xmlPathValue(const QString &xml, const QString &path) {
    const auto steps = parseXPath(path);
    if (!steps)
        return std::nullopt;
    const auto nodes = readXml(xml);
    if (!nodes)
        return std::nullopt;
    QList<qsizetype> context = {0};
    for (qsizetype s = 0; s < steps->size(); ++s) {
        const XmlStep &step = steps->at(s);
        const bool last = s == steps->size() - 1;
        if (step.kind == XmlStep::Attribute || step.kind == XmlStep::Text) {
            if (!last)
                return std::nullopt;
            for (const qsizetype node : context) {
                QList<qsizetype> scope = {node};
                if (step.descendants)
                    collectDescendants(*nodes, node, scope);
                for (const qsizetype element : scope) {
                    QStringList values;
                    if (step.kind == XmlStep::Attribute) {
                        for (const auto &attribute : (*nodes)[size_t(element)].attributes) {
                            if (step.name == QLatin1String("*") || attribute.first == step.name)
                                values.append(attribute.second);
                        }
                    } else {
                        for (const XmlNode::Content &item : (*nodes)[size_t(element)].content) {
                            if (item.child < 0 && !item.text.trimmed().isEmpty())
                                values.append(item.text);
                        }
                    }
                    values = pickPosition(values, step.index);
                    if (!values.isEmpty())
                        return values.first();
                }
            }
            return std::nullopt;
        }
        QList<qsizetype> next;
        for (const qsizetype node : context) {
            QList<qsizetype> candidates;
            if (step.kind == XmlStep::Self) {
                candidates = {node};
            } else if (step.descendants) {
                collectDescendants(*nodes, node, candidates);
            } else {
                for (const XmlNode::Content &item : (*nodes)[size_t(node)].content) {
                    if (item.child >= 0)
                        candidates.append(item.child);
                }
            }
            QList<qsizetype> matches;
            for (const qsizetype candidate : candidates) {
                if (step.kind == XmlStep::Self || step.name == QLatin1String("*") ||
                    (*nodes)[size_t(candidate)].name == step.name)
                    matches.append(candidate);
            }
            for (const qsizetype match : pickPosition(matches, step.index)) {
                if (!next.contains(match))
                    next.append(match);
            }
        }
        context = next;
        if (context.isEmpty())
            return std::nullopt;
    }
    if (context.first() == 0)
        return std::nullopt;
    return stringValue(*nodes, context.first());
}

// ---------------------------------------------------------------------------------------------------------
// Regular expressions

std::optional<QString> regexValue(const QString &text, const QString &pattern, const QString &group) {
    const QRegularExpression expression(pattern);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString wanted = group.trimmed();
    bool numbered = false;
    const int number = wanted.toInt(&numbered);
    if (wanted.isEmpty())
        return match.captured(0);
    if (numbered) {
        if (number < 0 || number > expression.captureCount())
            return std::nullopt;
        return match.captured(number);
    }
    if (!expression.namedCaptureGroups().contains(wanted))
        return std::nullopt;
    return match.captured(wanted);
}
