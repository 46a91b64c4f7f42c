#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FrExprContext;

// An expression of a report template, as written between a memo's brackets or in a band's
// Filter and Condition: Pascal-style operators, field references (<Alias."Field"> or bare
// Alias."Field"), variables, a small function set and the aggregates SUM, AVG, MIN, MAX and
// COUNT. Parsing never fails loudly: a text that is no expression gives an invalid object
// with a message. Evaluation never throws; unknown names and functions give an empty value
// and a warning through the context.
class FrExpression
{
public:
    enum class Op
    {
        Add,
        Sub,
        Mul,
        Div,
        IntDiv,
        Mod,
        Eq,
        Ne,
        Lt,
        Gt,
        Le,
        Ge,
        And,
        Or,
        Xor,
        Not,
        Neg
    };
    enum class Aggregate
    {
        Sum,
        Avg,
        Min,
        Max,
        Count
    };

    struct Node
    {
        enum class Kind
        {
            Literal,
            Field,
            Name,
            Unary,
            Binary,
            Call,
            Aggregate
        };
        Kind kind = Kind::Literal;
        QVariant value; // literal
        QString name;   // alias of a field, variable name, function name in upper case
        QString field;  // field of a data set
        Op op = Op::Add;
        std::vector<std::unique_ptr<Node>> args;
        // Aggregates: the argument is args[0] (none for COUNT).
        Aggregate aggregate = Aggregate::Sum;
        QString band;         // empty: the enclosing data band
        int flags = 0;        // 1 counts invisible bands, 2 keeps a running total
        int aggregateId = -1; // given by the layout, which keeps the totals
    };

    FrExpression() = default;
    FrExpression(FrExpression&&) noexcept = default;
    FrExpression& operator=(FrExpression&&) noexcept = default;

    static FrExpression parse(const QString& text);

    bool isValid() const { return m_root != nullptr; }
    const QString& error() const { return m_error; }
    const QString& source() const { return m_source; }
    // True when the expression names the variable (case-insensitive), e.g. "TotalPages#".
    bool mentions(const QString& name) const;

    QVariant evaluate(FrExprContext& context) const;
    static QVariant evaluate(const Node& node, FrExprContext& context);

    void forEachAggregate(const std::function<void(Node&)>& visit);

private:
    std::unique_ptr<Node> m_root;
    QString m_error;
    QString m_source;
};
