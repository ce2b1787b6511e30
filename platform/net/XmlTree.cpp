/*
 * Turns XML bytes into a tree of nodes held by value and looks nodes up in it by local name.
 * parseXml builds the tree in one pass, with a stack of the elements still open; the lookups then
 * hand out pointers into that tree, not copies. Such a pointer holds only while the tree it came
 * from lives unchanged.
 */
#include "platform/net/XmlTree.h"

#include <QXmlStreamReader>

namespace qx {

const XmlNode* XmlNode::child(const QString& local) const
{
    for (const XmlNode& c : children)
        if (c.name == local) return &c;
    return nullptr;
}

const XmlNode* XmlNode::find(const QString& path) const
{
    const XmlNode* n = this;
    // Empty parts are skipped, so "/a//b" reads as "a/b", and an empty path gives this node
    // itself.
    for (const QString& step : path.split(u'/', Qt::SkipEmptyParts)) {
        n = n->child(step);
        if (!n) return nullptr;
    }
    return n;
}

QString XmlNode::value(const QString& path) const
{
    const XmlNode* n = find(path);
    return n ? n->text : QString();
}

QList<const XmlNode*> XmlNode::childrenNamed(const QString& local) const
{
    QList<const XmlNode*> r;
    for (const XmlNode& c : children)
        if (c.name == local) r.append(&c);
    return r;
}

std::optional<XmlNode> parseXml(const QByteArray& data, QString* error)
{
    QXmlStreamReader x(data);
    XmlNode root;
    // The open elements, outermost first. The pointers stay valid because a node is added only to
    // the innermost open element: if its list moves in memory, only closed siblings move.
    QList<XmlNode*> stack;
    bool seenRoot = false;
    while (!x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement: {
            XmlNode* parent = stack.isEmpty() ? nullptr : stack.last();
            if (!parent && seenRoot) {
                x.raiseError(QStringLiteral("more than one root element"));
                break;
            }
            XmlNode* n = parent ? &parent->children.emplace_back() : &root;
            seenRoot = true;
            n->name = x.name().toString();
            n->namespaceUri = x.namespaceUri().toString();
            stack.append(n);
            break;
        }
        case QXmlStreamReader::EndElement:
            // Text may come in several pieces around child elements, so it is trimmed once, when
            // the element closes.
            stack.last()->text = stack.last()->text.trimmed();
            stack.removeLast();
            break;
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty()) stack.last()->text += x.text();
            break;
        default: break;
        }
    }
    if (x.hasError() || !seenRoot) {
        if (error) *error = x.hasError() ? x.errorString() : QStringLiteral("no element");
        return std::nullopt;
    }
    return root;
}

}  // namespace qx
