/*
 * Keeps the derivative settings in memory and moves them to and from a child element of the given
 * parent. Open accepts two element names, while Save writes just the current one, so loading and
 * saving carries older settings over to the newer name.
 */
#include "Settings/ZDerivativeSettings.h"

#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

namespace {
const QString kElement = QStringLiteral("Derivative");
const QString kOlderElement = QStringLiteral("Derivatives");
const QString kAlgorithm = QStringLiteral("Algorithm");
const QString kSpan = QStringLiteral("Span");
const QString kIsAdaptive = QStringLiteral("IsAdaptive");
}

ZDerivativeSettings::ZDerivativeSettings()
    : mAlgorithm(ZDerivativeAlgorithm::TorvuLegacy)
    , mSpan(5)
    , mIsAdaptive(false)
{
}

ZDerivativeSettings::~ZDerivativeSettings() = default;

void ZDerivativeSettings::Open(QDomElement& parent)
{
    QDomElement element = parent.firstChildElement(kElement);
    if (element.isNull())
        element = parent.firstChildElement(kOlderElement);
    if (element.isNull())
        return;
    // A missing attribute falls back to 0 here and to 5 for the span, but text that is not a
    // number gives 0 for both.
    mAlgorithm = ZDerivativeAlgorithm::Enum(element.attribute(kAlgorithm, QStringLiteral("0")).toInt());
    mSpan = element.attribute(kSpan, QStringLiteral("5")).toInt();
    DomUtils::ReadBool(element, kIsAdaptive, mIsAdaptive);
}

void ZDerivativeSettings::Save(QDomElement& parent)
{
    // The new element must come from the parent's own document.
    QDomElement element = parent.ownerDocument().createElement(kElement);
    element.setAttribute(kAlgorithm, QString::number(int(mAlgorithm)));
    element.setAttribute(kSpan, QString::number(mSpan));
    DomUtils::WriteBool(element, kIsAdaptive, mIsAdaptive);
    parent.appendChild(element);
}
