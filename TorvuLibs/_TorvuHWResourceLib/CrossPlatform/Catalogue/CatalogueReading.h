#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>

// The catalogue's shared reading rules: decimal 32-bit integers where an
// absent attribute takes a default and text that is no number reads as 0;
// elements of one name visited in document order.
namespace CatalogueReading {

inline int IntAttribute(const QDomElement& element, const QString& name, const QString& absent = QString())
{
    const QString text = element.hasAttribute(name) ? element.attribute(name) : absent;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

inline double DoubleAttribute(const QDomElement& element, const QString& name)
{
    bool ok = false;
    const double value = element.attribute(name).toDouble(&ok);
    return ok ? value : 0.0;
}

template <typename Visit>
void ForEachChild(const QDomElement& parent, const QString& name, Visit visit)
{
    if (parent.isNull())
        return;
    for (QDomElement child = parent.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        visit(child);
}

// First child element named `name` that satisfies `match`, or a null element.
template <typename Match>
QDomElement FindChild(const QDomElement& parent, const QString& name, Match match)
{
    if (parent.isNull())
        return QDomElement();
    for (QDomElement child = parent.firstChildElement(name); !child.isNull(); child = child.nextSiblingElement(name))
        if (match(child))
            return child;
    return QDomElement();
}

// Splits at "," dropping empty items, as the catalogue's lists are written.
inline QStringList SplitList(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace CatalogueReading
