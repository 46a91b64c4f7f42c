/*
 * Turns the expression text of a report template into a tree of FrExpression::Node and evaluates
 * that tree against an FrExprContext. Parsing is recursive descent with the lexer run on demand.
 * It caps nesting depth and node count, keeps only the first error message, and a failed parse
 * leaves no tree. Evaluation walks the nodes: literals return their value, fields and bare names
 * are looked up through the context, and operators convert between text, numbers and dates in the
 * manner of variants. Built-in functions are matched by their upper-cased name, and aggregate
 * nodes, which carry their band and flags, are handed back to the context to compute.
 * forEachAggregate lets a caller reach those aggregate nodes in the tree, and mentions reports
 * whether a bare name occurs in it.
 */
#include "report/engine/FrExpression.h"

#include "report/engine/FrExprContext.h"
#include "report/engine/FrFormat.h"

#include <cmath>

using Node = FrExpression::Node;
using Op = FrExpression::Op;

namespace {

// Deeper nesting or a longer expression than this is not a template anyone wrote; it ends
// the parse, so that evaluating never recurses deeper than the stack allows.
constexpr int kMaxDepth = 200;
// Counted by tooLong once per operand and once per binary operator, so "1 + 2" uses three.
constexpr int kMaxNodes = 4000;

bool isIdentStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentPart(QChar c)
{
    // '#' may continue a name, so "No#" is one identifier; at the start of an operand it opens a
    // character code in parsePrimary instead.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#');
}

std::unique_ptr<Node> literal(QVariant v)
{
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind::Literal;
    n->value = std::move(v);
    return n;
}

// Recursive descent over the text; the lexer runs on demand because "<" opens a field
// reference where an operand is expected and compares where an operator is.
class Parser
{
public:
    // m_s refers to the caller's text rather than holding a copy, so the text must outlive the
    // parser; m_n caches its length for the bounds checks.
    explicit Parser(const QString& text) : m_s(text), m_n(int(text.size())) {}

    std::unique_ptr<Node> parseAll()
    {
        auto root = parseOr();
        skipSpace();
        // Text left after a complete expression is an error, quoting at most 20 characters of it.
        if (root && m_pos < m_n)
            fail(QStringLiteral("多余的内容“%1”").arg(m_s.mid(m_pos, 20)));
        // Any recorded error discards the tree, even when the top-level parse still returned a
        // node.
        return m_error.isEmpty() ? std::move(root) : nullptr;
    }
    const QString& error() const { return m_error; }

private:
    void fail(const QString& message)
    {
        // Only the first failure is kept, so the messages raised while the recursion unwinds do
        // not hide the cause.
        if (m_error.isEmpty())
            m_error = message;
    }
    void skipSpace()
    {
        while (m_pos < m_n && m_s[m_pos].isSpace())
            ++m_pos;
    }
    bool peek(QLatin1String token)
    {
        skipSpace();
        // Case-insensitive, so "AND" and "And" match too; near the end of the text mid() returns a
        // shorter string and the comparison fails.
        return m_s.mid(m_pos, token.size()).compare(token, Qt::CaseInsensitive) == 0;
    }
    // A keyword operator (and, or, div, ...) must not run on into an identifier.
    bool peekWord(QLatin1String word)
    {
        if (!peek(word))
            return false;
        const int end = m_pos + int(word.size());
        // Example: in "order" the check after "or" finds 'd', an identifier character, so no Or
        // operator is taken.
        return end >= m_n || !isIdentPart(m_s[end]);
    }
    bool accept(QLatin1String token)
    {
        if (!peek(token))
            return false;
        m_pos += int(token.size());
        return true;
    }
    bool acceptWord(QLatin1String word)
    {
        if (!peekWord(word))
            return false;
        m_pos += int(word.size());
        return true;
    }

    struct DepthGuard
    {
        // Counts the active guarded levels (parseOr, parseNot, parseUnary) and undoes the count on
        // every return path.
        explicit DepthGuard(Parser& p) : parser(p) { ++parser.m_depth; }
        ~DepthGuard() { --parser.m_depth; }
        Parser& parser;
    };
    bool tooDeep()
    {
        // The level just entered is already counted, so 200 guarded levels pass and the 201st
        // fails.
        if (m_depth <= kMaxDepth)
            return false;
        fail(QStringLiteral("表达式嵌套太深"));
        return true;
    }
    bool tooLong()
    {
        // Increments before testing, so each call uses up one node even when it fails.
        if (++m_nodes <= kMaxNodes)
            return false;
        fail(QStringLiteral("表达式太长"));
        return true;
    }

    static std::unique_ptr<Node> binary(Op op, std::unique_ptr<Node> a, std::unique_ptr<Node> b)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Binary;
        n->op = op;
        n->args.push_back(std::move(a));
        n->args.push_back(std::move(b));
        return n;
    }
    static std::unique_ptr<Node> unary(Op op, std::unique_ptr<Node> a)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Unary;
        n->op = op;
        n->args.push_back(std::move(a));
        return n;
    }

    // or/xor < and < not < comparisons < + - < * / div mod < unary. Comparisons bind tighter
    // than and/or so that "<a> = 1 and <b> = 2" reads as written.
    std::unique_ptr<Node> parseOr()
    {
        DepthGuard guard(*this);
        if (tooDeep())
            return nullptr;
        // Or and xor share one level and associate to the left: "a or b xor c" is (a or b) xor c.
        auto left = parseAnd();
        while (left) {
            Op op;
            if (acceptWord(QLatin1String("or")))
                op = Op::Or;
            else if (acceptWord(QLatin1String("xor")))
                op = Op::Xor;
            else
                break;
            if (tooLong())
                return nullptr;
            auto right = parseAnd();
            if (!right)
                return nullptr;
            left = binary(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        // The loop makes and left-associative; a failed right side abandons the whole chain.
        while (left && acceptWord(QLatin1String("and"))) {
            if (tooLong())
                return nullptr;
            auto right = parseNot();
            if (!right)
                return nullptr;
            left = binary(Op::And, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> parseNot()
    {
        DepthGuard guard(*this);
        if (tooDeep())
            return nullptr;
        // A "not" at this level covers a whole comparison: "not <a> = 1" is not (<a> = 1). The
        // recursion allows "not not x".
        if (acceptWord(QLatin1String("not"))) {
            auto a = parseNot();
            return a ? unary(Op::Not, std::move(a)) : nullptr;
        }
        return parseCompare();
    }
    std::unique_ptr<Node> parseCompare()
    {
        auto left = parseAdd();
        while (left) {
            Op op;
            // Two-character operators are tried first, so "<>" and "<=" are not read as "<"
            // followed by ">" or "=".
            if (accept(QLatin1String("<>")))
                op = Op::Ne;
            else if (accept(QLatin1String("<=")))
                op = Op::Le;
            else if (accept(QLatin1String(">=")))
                op = Op::Ge;
            else if (accept(QLatin1String("<")))
                op = Op::Lt;
            else if (accept(QLatin1String(">")))
                op = Op::Gt;
            else if (accept(QLatin1String("=")))
                op = Op::Eq;
            else
                break;
            if (tooLong())
                return nullptr;
            auto right = parseAdd();
            if (!right)
                return nullptr;
            // Comparisons chain to the left: "1 < 2 < 3" compares the Boolean result of 1 < 2 with
            // 3.
            left = binary(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> parseAdd()
    {
        auto left = parseMul();
        while (left) {
            Op op;
            if (accept(QLatin1String("+")))
                op = Op::Add;
            else if (accept(QLatin1String("-")))
                op = Op::Sub;
            else
                break;
            if (tooLong())
                return nullptr;
            auto right = parseMul();
            if (!right)
                return nullptr;
            // "1 - 2 + 3" builds ((1 - 2) + 3), which gives 2.
            left = binary(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> parseMul()
    {
        auto left = parseUnary();
        while (left) {
            Op op;
            if (accept(QLatin1String("*")))
                op = Op::Mul;
            else if (accept(QLatin1String("/")))
                op = Op::Div;
            else if (acceptWord(QLatin1String("div")))
                op = Op::IntDiv;
            else if (acceptWord(QLatin1String("mod")))
                op = Op::Mod;
            else
                break;
            if (tooLong())
                return nullptr;
            auto right = parseUnary();
            if (!right)
                return nullptr;
            left = binary(op, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Node> parseUnary()
    {
        DepthGuard guard(*this);
        if (tooDeep())
            return nullptr;
        // Unary operators sit below * and /, so "-2 * 3" is (-2) * 3; "- -1" nests two Neg nodes.
        if (accept(QLatin1String("-"))) {
            auto a = parseUnary();
            return a ? unary(Op::Neg, std::move(a)) : nullptr;
        }
        // A leading "+" adds no node.
        if (accept(QLatin1String("+")))
            return parseUnary();
        // A "not" here negates a single operand, for example the right side of "1 + not x", which
        // the lower-precedence parseNot never reaches.
        if (acceptWord(QLatin1String("not"))) {
            auto a = parseUnary();
            return a ? unary(Op::Not, std::move(a)) : nullptr;
        }
        return parsePrimary();
    }

    QString readQuoted(QChar quote)
    {
        // At the opening quote; a doubled quote stands for itself.
        QString out;
        // Steps over the opening quote; the same character must close the string, so "a'b" holds a
        // literal apostrophe.
        ++m_pos;
        while (m_pos < m_n) {
            const QChar c = m_s[m_pos++];
            if (c == quote) {
                // Example: 'it''s' yields it's.
                if (m_pos < m_n && m_s[m_pos] == quote) {
                    out += quote;
                    ++m_pos;
                    continue;
                }
                return out;
            }
            out += c;
        }
        // An unterminated string fails but still hands back what it read; the caller checks
        // m_error before using it.
        fail(QStringLiteral("字符串没有结束"));
        return out;
    }

    QString readIdent()
    {
        const int start = m_pos;
        while (m_pos < m_n && isIdentPart(m_s[m_pos]))
            ++m_pos;
        return m_s.mid(start, m_pos - start);
    }

    std::unique_ptr<Node> parseNumber()
    {
        const int start = m_pos;
        // '$' starts a hexadecimal integer made of ASCII hex digits only.
        if (m_s[m_pos] == QLatin1Char('$')) {
            ++m_pos;
            const int hexStart = m_pos;
            while (m_pos < m_n && isxdigit(m_s[m_pos].toLatin1()) && m_s[m_pos].unicode() < 128)
                ++m_pos;
            bool ok = false;
            // "$" with no digits, or a value too large for 64 bits, makes toLongLong report
            // failure.
            const qlonglong v = m_s.mid(hexStart, m_pos - hexStart).toLongLong(&ok, 16);
            if (!ok) {
                fail(QStringLiteral("数字有误"));
                return nullptr;
            }
            return literal(v);
        }
        bool isFloat = false;
        while (m_pos < m_n && m_s[m_pos].isDigit() && m_s[m_pos].unicode() < 128)
            ++m_pos;
        // The '.' counts only when a digit follows it, so in "1.x" the number is 1 and ".x" is
        // left over.
        if (m_pos + 1 < m_n && m_s[m_pos] == QLatin1Char('.') && m_s[m_pos + 1].isDigit()) {
            isFloat = true;
            ++m_pos;
            while (m_pos < m_n && m_s[m_pos].isDigit() && m_s[m_pos].unicode() < 128)
                ++m_pos;
        }
        // An 'e' becomes an exponent only when a digit follows it, with an optional sign in
        // between; "2e" reads 2 and leaves "e".
        if (m_pos < m_n && (m_s[m_pos] == QLatin1Char('e') || m_s[m_pos] == QLatin1Char('E'))) {
            int k = m_pos + 1;
            if (k < m_n && (m_s[k] == QLatin1Char('+') || m_s[k] == QLatin1Char('-')))
                ++k;
            if (k < m_n && m_s[k].isDigit()) {
                isFloat = true;
                m_pos = k;
                while (m_pos < m_n && m_s[m_pos].isDigit() && m_s[m_pos].unicode() < 128)
                    ++m_pos;
            }
        }
        const QString text = m_s.mid(start, m_pos - start);
        bool ok = false;
        // Integers are tried first; a digit string too long for qlonglong, such as twenty nines,
        // falls through to a double.
        if (!isFloat) {
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                return literal(v);
        }
        const double d = text.toDouble(&ok);
        if (!ok) {
            fail(QStringLiteral("数字有误"));
            return nullptr;
        }
        return literal(d);
    }

    // <Alias."Field">, <Alias.Field> or <Variable name>: anything up to the closing ">"
    // outside double quotes.
    std::unique_ptr<Node> parseReference()
    {
        // The caller checked this character, so the scan starts just after it.
        ++m_pos; // "<"
        const int start = m_pos;
        bool inQuote = false;
        while (m_pos < m_n) {
            const QChar c = m_s[m_pos];
            // Double quotes toggle quote state, so <D."a>b"> reaches the real closing bracket.
            if (c == QLatin1Char('"'))
                inQuote = !inQuote;
            else if (c == QLatin1Char('>') && !inQuote)
                break;
            ++m_pos;
        }
        // No closing '>' outside quotes anywhere before the end of the text.
        if (m_pos >= m_n) {
            fail(QStringLiteral("“<”没有对应的“>”"));
            return nullptr;
        }
        const QString inner = m_s.mid(start, m_pos - start).trimmed();
        ++m_pos; // ">"
        return reference(inner);
    }

    static std::unique_ptr<Node> reference(const QString& inner)
    {
        auto n = std::make_unique<Node>();
        // Looks for the quoted form, Alias."Field", first, so a field name that contains dots
        // stays whole.
        const qsizetype quote = inner.indexOf(QLatin1String(".\""));
        // The alias must be non-empty, the text must end in a quote, and that closing quote must
        // not be the opening one.
        if (quote > 0 && inner.endsWith(QLatin1Char('"')) && inner.size() > quote + 2) {
            n->kind = Node::Kind::Field;
            n->name = inner.left(quote).trimmed();
            // Takes the text between the two quotes as written, without trimming; the alias is
            // trimmed. <D."Amount"> gives alias D and field Amount.
            n->field = inner.mid(quote + 2, inner.size() - quote - 3);
            return n;
        }
        // Unquoted form: the first dot splits alias from field, so <a.b.c> gives alias a and field
        // b.c.
        const qsizetype dot = inner.indexOf(QLatin1Char('.'));
        if (dot > 0 && dot + 1 < inner.size()) {
            n->kind = Node::Kind::Field;
            n->name = inner.left(dot).trimmed();
            n->field = inner.mid(dot + 1).trimmed();
            return n;
        }
        // No usable dot (none, leading, or trailing) leaves a bare name such as a variable,
        // untrimmed beyond the outer trim.
        n->kind = Node::Kind::Name;
        n->name = inner;
        return n;
    }

    std::unique_ptr<Node> parsePrimary()
    {
        // Every operand is counted, including those that fail below.
        if (tooLong())
            return nullptr;
        skipSpace();
        if (m_pos >= m_n) {
            fail(QStringLiteral("表达式不完整"));
            return nullptr;
        }
        const QChar c = m_s[m_pos];
        // Only ASCII digits start a number, matching the ASCII-only loops in parseNumber.
        if ((c.isDigit() && c.unicode() < 128) || c == QLatin1Char('$'))
            return parseNumber();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            QString s = readQuoted(c);
            return m_error.isEmpty() ? literal(s) : nullptr;
        }
        // Round and square brackets group alike, but each must close with its own kind: "(1]"
        // fails.
        if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            const QLatin1String close(c == QLatin1Char('(') ? ")" : "]");
            ++m_pos;
            auto inner = parseOr();
            if (!inner)
                return nullptr;
            if (!accept(close)) {
                fail(QStringLiteral("缺少“%1”").arg(close));
                return nullptr;
            }
            return inner;
        }
        if (c == QLatin1Char('<'))
            return parseReference();
        if (c == QLatin1Char('#') && m_pos + 1 < m_n && m_s[m_pos + 1].isDigit()) {
            // #13: a character by its code.
            ++m_pos;
            const int start = m_pos;
            // Reads at most six digits; any further digits stay behind as text to parse.
            while (m_pos < m_n && m_s[m_pos].isDigit() && m_pos - start < 6)
                ++m_pos;
            const char32_t code = m_s.mid(start, m_pos - start).toUInt();
            // A code of 0, or one beyond the Unicode range, gives an empty string rather than an
            // error.
            return literal(code > 0 && code < 0x110000 ? QString::fromUcs4(&code, 1) : QString());
        }
        if (!isIdentStart(c)) {
            fail(QStringLiteral("无法识别“%1”").arg(c));
            return nullptr;
        }
        // Identifiers start with a letter or '_'; anything else was rejected just above.
        const QString ident = readIdent();
        // Alias."Field" or Alias.Field written without angle brackets.
        if (m_pos + 1 < m_n && m_s[m_pos] == QLatin1Char('.')) {
            if (m_s[m_pos + 1] == QLatin1Char('"')) {
                ++m_pos;
                QString field = readQuoted(QLatin1Char('"'));
                if (!m_error.isEmpty())
                    return nullptr;
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::Field;
                n->name = ident;
                n->field = field;
                return n;
            }
            if (isIdentStart(m_s[m_pos + 1])) {
                ++m_pos;
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::Field;
                n->name = ident;
                // The field is read as an identifier, so D.Name stops at the first character that
                // cannot continue a name.
                n->field = readIdent();
                return n;
            }
        }
        // peek skips spaces, so "SUM (x)" is still a call.
        if (peek(QLatin1String("(")))
            return parseCall(ident);
        // True, False, Null and nil are checked case-insensitively, and only when no call or field
        // form matched.
        if (ident.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return literal(true);
        if (ident.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return literal(false);
        if (ident.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0 ||
            ident.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
            return literal(QVariant());
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Name;
        n->name = ident;
        return n;
    }

    std::unique_ptr<Node> parseCall(const QString& ident)
    {
        accept(QLatin1String("("));
        auto n = std::make_unique<Node>();
        n->kind = Node::Kind::Call;
        // Upper-casing makes callFunction and toAggregate case-insensitive: "Sum", "sum" and "SUM"
        // all become SUM.
        n->name = ident.toUpper();
        // An empty list "f()" gives a call with no arguments; a trailing comma fails at the ")"
        // that follows it.
        if (!accept(QLatin1String(")"))) {
            while (true) {
                auto arg = parseOr();
                if (!arg)
                    return nullptr;
                n->args.push_back(std::move(arg));
                if (accept(QLatin1String(",")))
                    continue;
                if (accept(QLatin1String(")")))
                    break;
                fail(QStringLiteral("函数 %1 缺少“)”").arg(ident));
                return nullptr;
            }
        }
        // A call becomes an aggregate only when its name and argument shape fit; otherwise it
        // stays a plain call.
        toAggregate(*n);
        return n;
    }

    // SUM(expr[, Band[, Flags]]) and friends; COUNT(Band[, Flags]). Min/Max of two values
    // stay functions.
    static void toAggregate(Node& n)
    {
        static const struct
        {
            const char* name;
            FrExpression::Aggregate kind;
        } names[] = {{"SUM", FrExpression::Aggregate::Sum},
                     {"AVG", FrExpression::Aggregate::Avg},
                     {"MIN", FrExpression::Aggregate::Min},
                     {"MAX", FrExpression::Aggregate::Max},
                     {"COUNT", FrExpression::Aggregate::Count}};
        for (const auto& entry : names) {
            if (n.name != QLatin1String(entry.name))
                continue;
            const bool count = entry.kind == FrExpression::Aggregate::Count;
            // The band is the second argument of SUM, AVG, MIN and MAX and the first of COUNT.
            const size_t bandArg = count ? 0 : 1;
            // SUM() and its kind with no value stay calls, which callFunction reports as unknown.
            if (!count && n.args.empty())
                return;
            if (n.args.size() > bandArg) {
                const Node& b = *n.args[bandArg];
                // A bare name or <Name> reference, or a string literal, in band position names the
                // band; MIN(1, 2), with a numeric literal there, stays a function.
                if (b.kind == Node::Kind::Name)
                    n.band = b.name;
                else if (b.kind == Node::Kind::Literal && b.value.typeId() == QMetaType::QString)
                    n.band = b.value.toString();
                else
                    return; // Min(a, b)
            }
            // Flags are taken only from a literal; any other expression there leaves flags unset.
            if (n.args.size() > bandArg + 1 && n.args[bandArg + 1]->kind == Node::Kind::Literal)
                n.flags = n.args[bandArg + 1]->value.toInt();
            // Drops the band and flags nodes, so args keeps just the value expression, or nothing
            // for COUNT. Example: SUM(<D."Amount">, MasterData1, 1) gives Sum, band MasterData1,
            // flags 1 and one argument.
            n.args.resize(count ? 0 : 1);
            n.kind = Node::Kind::Aggregate;
            n.aggregate = entry.kind;
            return;
        }
    }

    const QString& m_s;
    const int m_n;
    int m_pos = 0;
    int m_depth = 0;
    int m_nodes = 0;
    QString m_error;
};

// ---- evaluation --------------------------------------------------------------------------

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
}

bool isDate(const QVariant& v)
{
    return v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime;
}

bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isInteger(const QVariant& v)
{
    return FrFormat::isNumeric(v) && v.typeId() != QMetaType::Double &&
           v.typeId() != QMetaType::Float;
}

QVariant numberResult(double d, bool integral)
{
    // Whole values below 9e15 in magnitude become qlonglong when the inputs were integers: 3.0
    // becomes 3, while 2.5 stays a double.
    if (integral && std::fabs(d) < 9e15 && d == std::floor(d))
        return QVariant(qlonglong(d));
    return QVariant(d);
}

// Text and a number compare and add as numbers when the text is one, as Delphi variants do;
// otherwise as text.
std::optional<int> compare(const QVariant& a, const QVariant& b)
{
    // Two dates or date-times compare in time; a QDate converts to midnight.
    if (isDate(a) && isDate(b)) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const bool aNum = FrFormat::isNumeric(a) || a.typeId() == QMetaType::Bool;
    const bool bNum = FrFormat::isNumeric(b) || b.typeId() == QMetaType::Bool;
    // One numeric or Boolean side makes the comparison numeric when both sides convert: "10" vs 9
    // gives 1. Two texts compare as text even when both look like numbers.
    if ((aNum || bNum) && !(isText(a) && isText(b))) {
        const std::optional<double> x = FrFormat::toNumber(a), y = FrFormat::toNumber(b);
        if (x && y)
            return *x < *y ? -1 : (*x > *y ? 1 : 0);
    }
    // Text comparison is case-sensitive by UTF-16 code: "10" vs "9" gives -1.
    const int c = FrFormat::toText(a).compare(FrFormat::toText(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QVariant add(const QVariant& a, const QVariant& b)
{
    // Null plus null stays null instead of becoming 0 or "".
    if (isNull(a) && isNull(b))
        return {};
    // A number added to a date counts days, with fractions kept to the millisecond: date + 1.5 is
    // 36 hours later.
    if (isDate(a) && FrFormat::isNumeric(b))
        return a.toDateTime().addMSecs(qint64(std::llround(b.toDouble() * 86400000.0)));
    const bool textA = isText(a) || isDate(a), textB = isText(b) || isDate(b);
    // Text or a date joined to text or null concatenates: "a" + null gives "a".
    if ((textA && (textB || isNull(b))) || (textB && isNull(a)))
        return QString(FrFormat::toText(a) + FrFormat::toText(b));
    const std::optional<double> x = FrFormat::toNumber(a), y = FrFormat::toNumber(b);
    // Mixed text and number: "2" + 3 sums to 5.0 as a double because one side was text; "abc" + 3
    // cannot convert and concatenates to "abc3".
    if (!x || !y || textA || textB) {
        if (x && y)
            return numberResult(*x + *y, !(textA || textB) && isInteger(a) && isInteger(b));
        return QString(FrFormat::toText(a) + FrFormat::toText(b));
    }
    // Two integers give an integer, 2 + 3 gives 5; any double side gives a double.
    return numberResult(*x + *y, isInteger(a) && isInteger(b));
}

QVariant arithmetic(Op op, const QVariant& a, const QVariant& b, FrExprContext& ctx)
{
    if (op == Op::Add)
        return add(a, b);
    // Date minus date gives days as a double: the 3rd minus the 1st gives 2.0.
    if (op == Op::Sub && isDate(a) && isDate(b))
        return double(a.toDateTime().msecsTo(b.toDateTime())) / -86400000.0;
    if (op == Op::Sub && isDate(a) && FrFormat::isNumeric(b))
        return a.toDateTime().addMSecs(-qint64(std::llround(b.toDouble() * 86400000.0)));
    const std::optional<double> x = FrFormat::toNumber(a), y = FrFormat::toNumber(b);
    // Any other operand that does not convert warns and yields null rather than 0.
    if (!x || !y) {
        ctx.warn(QStringLiteral("无法计算：“%1”与“%2”不是数字")
                     .arg(FrFormat::toText(a), FrFormat::toText(b)));
        return {};
    }
    const bool integral = isInteger(a) && isInteger(b);
    switch (op) {
    case Op::Sub:
        return numberResult(*x - *y, integral);
    case Op::Mul:
        return numberResult(*x * *y, integral);
    case Op::Div:
        if (*y == 0) {
            ctx.warn(QStringLiteral("除数为零"));
            return {};
        }
        // Always a double, even for integers: 7 / 2 gives 3.5.
        return *x / *y;
    case Op::IntDiv:
    case Op::Mod: {
        // Both sides truncate toward zero before integer division: 7.9 div 2.5 is 7 div 2, which
        // gives 3. Zero, infinite and very large divisors share the divide-by-zero warning.
        const double tx = std::trunc(*x), ty = std::trunc(*y);
        if (ty == 0 || !std::isfinite(tx) || !std::isfinite(ty) || std::fabs(tx) > 9e18 ||
            std::fabs(ty) > 9e18) {
            ctx.warn(QStringLiteral("除数为零"));
            return {};
        }
        const qint64 ix = qint64(tx), iy = qint64(ty);
        // A divisor of -1 gives the negation and a remainder of 0 without doing a 64-bit division.
        if (iy == -1)
            return op == Op::IntDiv ? QVariant(qlonglong(-double(ix))) : QVariant(qlonglong(0));
        // C++ truncating division: -7 div 2 gives -3 and -7 mod 2 gives -1.
        return QVariant(qlonglong(op == Op::IntDiv ? ix / iy : ix % iy));
    }
    default:
        return {};
    }
}

QString text(const Node& n, size_t i, FrExprContext& ctx)
{
    // A missing argument reads as empty text.
    return i < n.args.size() ? FrFormat::toText(FrExpression::evaluate(*n.args[i], ctx))
                             : QString();
}

double number(const Node& n, size_t i, FrExprContext& ctx)
{
    // A missing or non-numeric argument reads as 0.
    if (i >= n.args.size())
        return 0;
    return FrFormat::toNumber(FrExpression::evaluate(*n.args[i], ctx)).value_or(0);
}

QVariant callFunction(const Node& n, FrExprContext& ctx)
{
    const QString& f = n.name;
    // Arguments are evaluated only when asked for, so IIF evaluates just the branch it returns.
    auto arg = [&](size_t i) {
        return i < n.args.size() ? FrExpression::evaluate(*n.args[i], ctx) : QVariant();
    };
    if (f == QLatin1String("IIF")) {
        // A missing third argument makes a false IIF return null.
        const bool cond = FrFormat::toBool(arg(0));
        return arg(cond ? 1 : 2);
    }
    if (f == QLatin1String("COPY")) {
        const QString s = text(n, 0, ctx);
        const double start = number(n, 1, ctx);
        const double len = n.args.size() > 2 ? number(n, 2, ctx) : double(s.size());
        // Start is 1-based and clamped to [1, length+1]; the count is clamped to [0, length].
        // Copy('Hello', 2, 3) gives "ell"; a start of 0 acts as 1.
        const qint64 from = std::clamp<qint64>(FrFormat::toInt64(start), 1, s.size() + 1) - 1;
        const qint64 count = std::clamp<qint64>(FrFormat::toInt64(len), 0, s.size());
        return s.mid(from, count);
    }
    if (f == QLatin1String("FORMATFLOAT"))
        return FrFormat::formatFloat(text(n, 0, ctx), number(n, 1, ctx));
    if (f == QLatin1String("FORMAT"))
        return FrFormat::format(text(n, 0, ctx), arg(1));
    if (f == QLatin1String("FORMATDATETIME")) {
        const std::optional<QDateTime> d = FrFormat::toDateTime(arg(1));
        return d ? FrFormat::formatDateTime(text(n, 0, ctx), *d) : QString();
    }
    if (f == QLatin1String("UPPERCASE") || f == QLatin1String("ANSIUPPERCASE"))
        return text(n, 0, ctx).toUpper();
    if (f == QLatin1String("LOWERCASE") || f == QLatin1String("ANSILOWERCASE"))
        return text(n, 0, ctx).toLower();
    if (f == QLatin1String("TRIM"))
        return text(n, 0, ctx).trimmed();
    if (f == QLatin1String("TRIMLEFT")) {
        const QString s = text(n, 0, ctx);
        qsizetype i = 0;
        while (i < s.size() && s[i].isSpace())
            ++i;
        return s.mid(i);
    }
    if (f == QLatin1String("TRIMRIGHT")) {
        QString s = text(n, 0, ctx);
        while (!s.isEmpty() && s.back().isSpace())
            s.chop(1);
        return s;
    }
    if (f == QLatin1String("LENGTH"))
        return qlonglong(text(n, 0, ctx).size());
    // Returns the 1-based position of the first argument inside the second, or 0 when it is absent
    // because indexOf returns -1.
    if (f == QLatin1String("POS"))
        return qlonglong(text(n, 1, ctx).indexOf(text(n, 0, ctx)) + 1);
    if (f == QLatin1String("INTTOSTR")) {
        const double d = number(n, 0, ctx);
        return QString::number(FrFormat::toInt64(d));
    }
    if (f == QLatin1String("FLOATTOSTR"))
        return FrFormat::floatToStr(number(n, 0, ctx));
    if (f == QLatin1String("STRTOINT") || f == QLatin1String("STRTOFLOAT")) {
        const QVariant v = arg(0);
        const std::optional<double> d = FrFormat::toNumber(v);
        if (!d) {
            ctx.warn(QStringLiteral("“%1”不是数字").arg(FrFormat::toText(v)));
            return qlonglong(0);
        }
        // STRTOINT truncates: "3.9" gives 3. Text that is not a number warns and gives 0.
        return f == QLatin1String("STRTOINT") ? numberResult(std::trunc(*d), true) : QVariant(*d);
    }
    if (f == QLatin1String("DATETOSTR") || f == QLatin1String("TIMETOSTR") ||
        f == QLatin1String("DATETIMETOSTR")) {
        const std::optional<QDateTime> d = FrFormat::toDateTime(arg(0));
        if (!d)
            return QString();
        // Fixed formats that ignore locale; a value that cannot be read as a date gives empty
        // text.
        if (f == QLatin1String("DATETOSTR"))
            return d->date().toString(QStringLiteral("yyyy-MM-dd"));
        if (f == QLatin1String("TIMETOSTR"))
            return d->time().toString(QStringLiteral("hh:mm:ss"));
        return d->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    if (f == QLatin1String("STRTODATE")) {
        const std::optional<QDateTime> d = FrFormat::toDateTime(arg(0));
        return d ? QVariant(*d) : QVariant();
    }
    if (f == QLatin1String("ROUND")) {
        const double d = number(n, 0, ctx);
        // Delphi rounds halves to even.
        return numberResult(std::nearbyint(std::clamp(d, -9e15, 9e15)), true);
    }
    if (f == QLatin1String("TRUNC") || f == QLatin1String("INT"))
        return numberResult(std::trunc(std::clamp(number(n, 0, ctx), -9e15, 9e15)), true);
    if (f == QLatin1String("FRAC")) {
        const double d = number(n, 0, ctx);
        // Keeps the sign: Frac(-2.75) gives -0.75.
        return d - std::trunc(d);
    }
    if (f == QLatin1String("ABS")) {
        const QVariant v = arg(0);
        const double d = FrFormat::toNumber(v).value_or(0);
        // An integer argument stays an integer; a non-numeric one gives 0.
        return numberResult(std::fabs(d), isInteger(v));
    }
    if (f == QLatin1String("MIN") || f == QLatin1String("MAX")) {
        const QVariant a = arg(0), b = arg(1);
        const int c = compare(a, b).value_or(0);
        // This is the two-value form that toAggregate left as a call. On a tie MIN returns the
        // first value and MAX the second.
        return (f == QLatin1String("MIN")) == (c <= 0) ? a : b;
    }
    if (f == QLatin1String("DATE") || f == QLatin1String("TIME") || f == QLatin1String("NOW")) {
        // These read the context's Now, Date and Time names, so the functions and the bare names
        // agree.
        const std::optional<QVariant> v = ctx.name(
            f == QLatin1String("NOW")
                ? QStringLiteral("Now")
                : (f == QLatin1String("DATE") ? QStringLiteral("Date") : QStringLiteral("Time")));
        return v.value_or(QVariant());
    }
    // Unknown functions warn and evaluate to null rather than failing the whole expression.
    ctx.warn(QStringLiteral("未知的函数：%1").arg(f));
    return {};
}

bool mentionsName(const Node& n, const QString& name)
{
    // Only bare names match, case-insensitively; field references and function names do not. A
    // band taken into an aggregate has left args and is not seen.
    if (n.kind == Node::Kind::Name && n.name.compare(name, Qt::CaseInsensitive) == 0)
        return true;
    for (const auto& a : n.args)
        if (mentionsName(*a, name))
            return true;
    return false;
}

void visitAggregates(Node& n, const std::function<void(Node&)>& visit)
{
    // Pre-order: an aggregate is visited before any aggregates nested in its value expression.
    if (n.kind == Node::Kind::Aggregate)
        visit(n);
    for (auto& a : n.args)
        visitAggregates(*a, visit);
}

} // namespace

FrExpression FrExpression::parse(const QString& text)
{
    FrExpression e;
    e.m_source = text;
    Parser parser(text);
    // The error is copied before the parser and its reference to text go away.
    e.m_root = parser.parseAll();
    e.m_error = parser.error();
    // Fallback message for a failed parse that recorded no text.
    if (!e.m_root && e.m_error.isEmpty())
        e.m_error = QStringLiteral("表达式有误");
    return e;
}

bool FrExpression::mentions(const QString& name) const
{
    // A failed parse mentions nothing.
    return m_root && mentionsName(*m_root, name);
}

QVariant FrExpression::evaluate(FrExprContext& context) const
{
    // A failed parse evaluates to null without calling the context.
    return m_root ? evaluate(*m_root, context) : QVariant();
}

void FrExpression::forEachAggregate(const std::function<void(Node&)>& visit)
{
    // Nodes are reached by non-const reference, so the visitor may change them.
    if (m_root)
        visitAggregates(*m_root, visit);
}

QVariant FrExpression::evaluate(const Node& n, FrExprContext& ctx)
{
    switch (n.kind) {
    case Node::Kind::Literal:
        return n.value;
    case Node::Kind::Field: {
        // An unknown data set or field warns and yields null, so the rest of the expression still
        // evaluates.
        std::optional<QVariant> v = ctx.field(n.name, n.field);
        if (!v) {
            ctx.warn(QStringLiteral("未知的字段：%1.\"%2\"").arg(n.name, n.field));
            return {};
        }
        return *v;
    }
    case Node::Kind::Name: {
        std::optional<QVariant> v = ctx.name(n.name);
        if (!v) {
            ctx.warn(QStringLiteral("未知的字段或变量：%1").arg(n.name));
            return {};
        }
        return *v;
    }
    case Node::Kind::Unary: {
        const QVariant a = evaluate(*n.args[0], ctx);
        // Not applies to the Boolean reading of any value; negation of a non-number yields null
        // without a warning.
        if (n.op == Op::Not)
            return !FrFormat::toBool(a);
        const std::optional<double> d = FrFormat::toNumber(a);
        if (!d)
            return {};
        // Negating an integer keeps it an integer: -(3) gives qlonglong -3.
        return numberResult(-*d, isInteger(a));
    }
    case Node::Kind::Binary: {
        const QVariant a = evaluate(*n.args[0], ctx);
        switch (n.op) {
        case Op::And:
            // And and or short-circuit: the right side is not evaluated, and its warnings not
            // raised, when the left decides.
            return FrFormat::toBool(a) && FrFormat::toBool(evaluate(*n.args[1], ctx));
        case Op::Or:
            return FrFormat::toBool(a) || FrFormat::toBool(evaluate(*n.args[1], ctx));
        default:
            break;
        }
        const QVariant b = evaluate(*n.args[1], ctx);
        switch (n.op) {
        case Op::Xor:
            return FrFormat::toBool(a) != FrFormat::toBool(b);
        case Op::Eq:
            // The fallbacks make a missing comparison false for =, <, > and true for <>, <=, >=.
            return compare(a, b).value_or(1) == 0;
        case Op::Ne:
            return compare(a, b).value_or(1) != 0;
        case Op::Lt:
            return compare(a, b).value_or(0) < 0;
        case Op::Gt:
            return compare(a, b).value_or(0) > 0;
        case Op::Le:
            return compare(a, b).value_or(1) <= 0;
        case Op::Ge:
            return compare(a, b).value_or(-1) >= 0;
        default:
            // Xor and the comparisons are handled above; the arithmetic operators continue in
            // arithmetic.
            return arithmetic(n.op, a, b, ctx);
        }
    }
    case Node::Kind::Call:
        return callFunction(n, ctx);
    case Node::Kind::Aggregate:
        // The context computes the aggregate from the node's kind, band, flags and value
        // expression.
        return ctx.aggregate(n);
    }
    return {};
}
