#pragma once

#include <QChar>
#include <QMetaType>

// What a node of the knowledge-base trees remembers of its row of 知识库表.
struct TKnowledgeNodeData
{
    int NodeId = 0;   // 结点标识
    int ParentId = 0; // 0 for a body part, the body part's id for a category
    QChar NodeTag;    // first character of 结点标志: C, 1, 2, 7, N, T

    bool isCategory() const { return NodeTag == QLatin1Char('C'); }
    bool isCase() const { return NodeTag == QLatin1Char('N') || NodeTag == QLatin1Char('T'); }
};

Q_DECLARE_METATYPE(TKnowledgeNodeData)
