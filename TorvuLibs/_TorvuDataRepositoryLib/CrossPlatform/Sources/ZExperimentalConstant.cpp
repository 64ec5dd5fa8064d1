/*
 * Stores an experiment constant's type and its user-defined flag as XML attributes, on top of what
 * the base source saves and opens. The type travels as the enum's integer, so renumbering that
 * enum changes what existing documents mean.
 */
#include "Sources/ZExperimentalConstant.h"

#include "Xml/DomUtils.h"

namespace {
const QString kConstantType = QStringLiteral("ConstantType");
const QString kIsUserDefined = QStringLiteral("IsUserDefined");
} // namespace

ZExperimentalConstant::ZExperimentalConstant() : ZExperimentalConstant(ZData::NullDataSourceID, false) {}

ZExperimentalConstant::ZExperimentalConstant(const ExperimentUID& id, bool userDefined)
    : ZSingleValueDataSourceInterfaceOf(id), mUserDefined(userDefined)
{
}

void ZExperimentalConstant::Save(QDomElement& element)
{
    ZSingleValueDataSource::Save(element);
    element.setAttribute(kConstantType, int(mConstantType));
    DomUtils::WriteBool(element, kIsUserDefined, mUserDefined);
}

void ZExperimentalConstant::Open(QDomElement& element)
{
    ZSingleValueDataSource::Open(element);
    DomUtils::ReadBool(element, kIsUserDefined, mUserDefined);
    // toInt gives 0 for a missing or non-numeric attribute, so the type then becomes the enum's
    // value 0.
    mConstantType = ZData::ConfiguredSystemConstantType::Enum(element.attribute(kConstantType).toInt());
}
