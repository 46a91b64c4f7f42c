#pragma once

#include "report/engine/FrReaderNode.h"

#include <QByteArray>
#include <QStringList>

// Repaired .fr3 bytes into a tree of elements, and the merge of an inherited template into
// its parent's tree.
class FrReaderTree
{
public:
    struct Parsed
    {
        std::unique_ptr<FrReaderNode> root; // empty when not even the root element was read
        QString error;                      // the parser's complaint, with its line
        QStringList warnings;
    };

    // Deeper nesting than any report needs, and more elements than any report has, are
    // dropped: a file can be anything.
    static constexpr int kMaxDepth = 48;
    static constexpr int kMaxElements = 200000;

    static Parsed parse(const QByteArray& xml);

    // The child's objects replace the attributes they state on the parent's objects of the
    // same Name, or join the container named like their own.
    static void merge(FrReaderNode& parent, const FrReaderNode& child);
};
