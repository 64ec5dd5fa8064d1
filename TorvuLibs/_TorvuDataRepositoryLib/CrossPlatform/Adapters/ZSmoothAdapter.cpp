#include "Adapters/ZSmoothAdapter.h"

#include <QDomElement>

namespace {
const QString kSpan = QStringLiteral("SmoothSpan");
}

ZSmoothAdapter::ZSmoothAdapter(unsigned int rank) : ZDataAdapter(rank) {}

ZDataAdapter* ZSmoothAdapter::CopyAdapter()
{
    auto* copy = new ZSmoothAdapter(GetRank());
    copy->SetSpan(mSpan);
    return copy;
}

ZAdapterToken ZSmoothAdapter::GetAdapterToken() const
{
    ZAdapterToken token = ZAdapterToken::CreateEditSmoothSpanAdapterToken(int(mSpan));
    token.mRank = int(GetRank());
    return token;
}

void ZSmoothAdapter::SetAdapterParameter1(const QVariant& value)
{
    bool ok = false;
    const unsigned int span = value.toUInt(&ok);
    if (ok)
        mSpan = span;
}

void ZSmoothAdapter::Save(QDomElement& element)
{
    ZDataAdapter::Save(element);
    element.setAttribute(kSpan, mSpan);
}

void ZSmoothAdapter::Open(QDomElement& element)
{
    ZDataAdapter::Open(element);
    mSpan = element.attribute(kSpan).toUInt();
}
