#pragma once
// An XML document read into a small tree by local names: namespace prefixes and declarations
// do not matter, so answers are read the same whatever prefixes a server chooses. Text and
// CDATA are one and the same text.

#include "qxnet_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace qx {

struct QXNET_EXPORT XmlNode {
    QString name;  // local name
    QString namespaceUri;
    QString text;  // the element's own text, trimmed
    QList<XmlNode> children;

    // The first child with that local name, or nullptr.
    const XmlNode* child(const QString& local) const;
    // Follows "a/b/c" by local names; nullptr when a step is missing.
    const XmlNode* find(const QString& path) const;
    // Text at path, or "" when it is missing.
    QString value(const QString& path) const;
    QList<const XmlNode*> childrenNamed(const QString& local) const;
};

// Null when the bytes are not one well-formed document; error then says why.
QXNET_EXPORT std::optional<XmlNode> parseXml(const QByteArray& data, QString* error = nullptr);

}  // namespace qx
