/*
 * Reads the bytes with a streaming XML reader into an owned FrReaderNode tree, and merges a second
 * tree onto a first. Parsing keeps a stack of raw pointers to the open elements. It drops elements
 * beyond the depth or count limits by counting nesting inside the dropped element, and it stops at
 * a second root. Merging first indexes every named, non-item node of the parent by lower-cased
 * Name. It then copies the child's attributes onto matches and recurses; unmatched child nodes are
 * cloned, indexed and appended. The index holds raw pointers into the parent tree, which stay
 * valid because each node is owned by a unique_ptr and does not move when a vector grows.
 */
#include "report/engine/FrReaderTree.h"

#include <QHash>
#include <QXmlStreamReader>

namespace {

using NameIndex = QHash<QString, FrReaderNode*>;

bool isListItem(const FrReaderNode& node)
{
    return node.tag == QLatin1String("item");
}

// Records each named non-item node under its lower-cased Name. The first one found in pre-order
// wins, so a later node with the same Name is never found by lookups.
void indexNames(FrReaderNode& node, NameIndex& index)
{
    const QString name = node.name();
    if (!name.isEmpty() && !isListItem(node) && !index.contains(name.toLower()))
        index.insert(name.toLower(), &node);
    for (const auto& child : node.children)
        indexNames(*child, index);
}

// List entries have no Name of their own: data sets are told apart by alias, variables by
// name.
QString itemKey(const FrReaderNode& node)
{
    // Returns the first key present, in this order; e.g. DataSetName="Main" gives
    // "DataSetName=main". A node with none of these keys gives an empty key, which matches any
    // other keyless item of the same tag.
    for (const char* key : {"DataSetName", "DataSet", "Name"}) {
        const auto it = node.attributes.constFind(QLatin1String(key));
        if (it != node.attributes.cend())
            return QLatin1String(key) + QLatin1Char('=') + it.value().toLower();
    }
    return {};
}

void overwriteAttributes(FrReaderNode& target, const FrReaderNode& source)
{
    // ParentReport is never copied from the child. Every other stated attribute replaces the
    // target's value or is added.
    for (auto it = source.attributes.cbegin(); it != source.attributes.cend(); ++it)
        if (it.key() != QLatin1String("ParentReport"))
            target.attributes.insert(it.key(), it.value());
}

void mergeChildren(FrReaderNode& target, const FrReaderNode& source, NameIndex& index, int depth)
{
    // Child subtrees deeper than kMaxDepth are not merged at all, so recursion stays bounded.
    if (depth > FrReaderTree::kMaxDepth)
        return;
    for (const auto& child : source.children) {
        FrReaderNode* match = nullptr;
        const QString name = child->name();
        // A named node is looked up anywhere in the parent tree, not only among target's children.
        // Unnamed nodes and items are matched only among target's direct children, by tag and
        // itemKey.
        if (!name.isEmpty() && !isListItem(*child)) {
            match = index.value(name.toLower());
        } else {
            const QString key = itemKey(*child);
            for (const auto& candidate : target.children) {
                if (candidate->tag == child->tag && candidate->name().isEmpty() == name.isEmpty() &&
                    itemKey(*candidate) == key) {
                    match = candidate.get();
                    break;
                }
            }
        }
        if (match) {
            overwriteAttributes(*match, *child);
            mergeChildren(*match, *child, index, depth + 1);
        } else {
            // Indexing the copy lets later siblings of the child, and their descendants, find the
            // newly added names.
            std::unique_ptr<FrReaderNode> copy = child->clone();
            indexNames(*copy, index);
            target.children.push_back(std::move(copy));
        }
    }
}

} // namespace

FrReaderTree::Parsed FrReaderTree::parse(const QByteArray& bytes)
{
    Parsed result;
    QXmlStreamReader xml(bytes);
    // Raw pointers to the open elements; the nodes themselves are owned by result.root or by their
    // parent's children vector.
    std::vector<FrReaderNode*> stack;
    int skipped = 0; // depth inside an element dropped for nesting too deep
    int elements = 0;
    bool tooMany = false;
    bool tooDeep = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Inside a dropped element each nested start only deepens the skip count, so the whole
            // subtree is ignored.
            if (skipped > 0) {
                ++skipped;
                continue;
            }
            // Only the first warning of each kind is added. Once kMaxElements is reached, every
            // further start element is dropped, but tooMany stops any repeat warning.
            if (int(stack.size()) >= kMaxDepth || elements >= kMaxElements) {
                if (elements >= kMaxElements && !tooMany) {
                    tooMany = true;
                    result.warnings.append(
                        QStringLiteral("报告模板的元素过多，第 %1 行以后的元素已忽略")
                            .arg(xml.lineNumber()));
                } else if (elements < kMaxElements && !tooDeep) {
                    tooDeep = true;
                    result.warnings.append(QStringLiteral("第 %1 行的元素 <%2> 嵌套过深，已忽略")
                                               .arg(xml.lineNumber())
                                               .arg(xml.name().toString()));
                }
                // The count includes the dropped element itself, so its matching end element
                // brings the count back to zero without popping the stack.
                skipped = 1;
                continue;
            }
            ++elements;
            auto node = std::make_unique<FrReaderNode>();
            node->tag = xml.name().toString();
            node->line = xml.lineNumber();
            for (const QXmlStreamAttribute& a : xml.attributes())
                node->attributes.insert(a.qualifiedName().toString(), a.value().toString());
            FrReaderNode* raw = node.get();
            if (stack.empty()) {
                // The stack is empty again after the root closes, so any further top-level element
                // ends reading without an error.
                if (result.root)
                    break; // a second root: the document is over
                result.root = std::move(node);
            } else {
                // The node moves into its parent, and raw stays valid because moving a unique_ptr
                // does not move the node it owns.
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipped > 0)
                --skipped;
            else if (!stack.empty())
                stack.pop_back();
        }
    }
    // A parse error still returns the tree built up to that point.
    if (xml.hasError())
        result.error = QStringLiteral("第 %1 行：%2").arg(xml.lineNumber()).arg(xml.errorString());
    return result;
}

// The index is built before anything is merged, so at first it holds only the parent's names;
// mergeChildren adds copies as it appends them. The root's attributes are overwritten directly,
// with no Name match.
void FrReaderTree::merge(FrReaderNode& parent, const FrReaderNode& child)
{
    NameIndex index;
    indexNames(parent, index);
    overwriteAttributes(parent, child);
    mergeChildren(parent, child, index, 0);
}
