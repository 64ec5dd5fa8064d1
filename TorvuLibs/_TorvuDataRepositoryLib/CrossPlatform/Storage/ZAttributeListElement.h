#pragma once

#include "Storage/ZAttributeExceptionList.h"

#include <QDomDocument>
#include <QDomElement>

// The child element in which a computed storage keeps its attribute list.
namespace ZAttributeListElement {

inline QString Name()
{
    return QStringLiteral("AttributeExceptionList");
}

// Appends the child only when the list has something to keep.
inline void Save(ZAttributeExceptionList& attributes, QDomElement& element)
{
    if (attributes.IsEmpty())
        return;
    QDomElement list = element.ownerDocument().createElement(Name());
    attributes.Save(list);
    element.appendChild(list);
}

// Empties the list, then reads the child when there is one.
inline void Open(ZAttributeExceptionList& attributes, const QDomElement& element)
{
    attributes.Clear();
    QDomElement list = element.firstChildElement(Name());
    if (!list.isNull())
        attributes.Open(list);
}

} // namespace ZAttributeListElement
