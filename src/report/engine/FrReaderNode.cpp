/*
 * Copies tag, attributes and line, then clones each child recursively, so the copy owns a separate
 * subtree.
 */
#include "report/engine/FrReaderNode.h"

std::unique_ptr<FrReaderNode> FrReaderNode::clone() const
{
    auto copy = std::make_unique<FrReaderNode>();
    copy->tag = tag;
    copy->attributes = attributes;
    copy->line = line;
    copy->children.reserve(children.size());
    for (const auto& child : children)
        copy->children.push_back(child->clone());
    return copy;
}
