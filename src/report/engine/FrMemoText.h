#pragma once

#include "report/engine/FrExpression.h"
#include "report/engine/FrModel.h"

#include <QString>

#include <functional>
#include <vector>

class FrExprContext;

// A memo's text cut into plain pieces and the expressions between its delimiters, each with
// its inline format ("[expr #n%2.2f]"). Parsed once per template object, expanded per print.
// A delimiter that opens no complete expression stays in the text as written.
class FrMemoText
{
public:
    struct Segment
    {
        QString text;    // plain text, or the expression's source without delimiters
        QString written; // an expression as written, delimiters included
        bool isExpression = false;
        FrExpression expression;
        bool hasFormat = false;
        FrDisplayFormat format;
    };

    static FrMemoText parse(const QString& text, const QString& open, const QString& close);

    // Each expression's value through its inline format, else the memo's display format.
    QString expand(FrExprContext& context, const FrDisplayFormat& displayFormat,
                   bool hideZeros) const;
    // One value printed as a memo prints it (display format, zeros hidden).
    static QString print(const QVariant& value, const FrDisplayFormat& format, bool hideZeros);

    bool hasExpressions() const;
    bool mentions(const QString& name) const;
    void forEachExpression(const std::function<void(FrExpression&)>& visit);

private:
    std::vector<Segment> m_segments;
};
