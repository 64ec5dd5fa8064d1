#pragma once

#include <QDomElement>
#include <QList>
#include <QStringList>

// The tag names of an element's child elements, in order.
inline QStringList ChildNames(const QDomElement& parent)
{
    QStringList names;
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

// An element's child elements of one tag, in order.
inline QList<QDomElement> ChildElements(const QDomElement& parent, const QString& tag)
{
    QList<QDomElement> list;
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag))
        list << child;
    return list;
}
