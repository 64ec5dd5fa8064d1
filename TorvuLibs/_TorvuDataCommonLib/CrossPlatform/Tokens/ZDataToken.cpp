/*
 * Moves data tokens between memory, XML attributes, byte arrays and MIME payloads. Each form
 * carries the same four fields: source type, source id, data set id and unit. The byte array holds
 * the ids in binary and the MIME payload holds them as strings, so each must be read by its own
 * counterpart. The MIME loaders and savers share one pair of methods that take the format name,
 * and the static queries load a temporary token through them.
 */
#include "Tokens/ZDataToken.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Units/ZUnitManager.h"

#include <QDataStream>
#include <QDomElement>
#include <QMimeData>

const ZDataToken ZDataToken::EMPTY_TOKEN;
// Requires the id manager to work during static initialisation, as the id is drawn before main
// starts.
const ExperimentUID ZDataToken::WildCardDataSourceID =
    ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
const QString ZDataToken::sMimeTypeName = QStringLiteral("ZDataToken");
const QString ZDataToken::sIndependentMimeTypeName = QStringLiteral("ZDataTokenInd");

ZDataToken::ZDataToken(const QMimeData& mimeData)
{
    // The result is dropped: if loading fails, the token keeps its default members.
    LoadFromMimeData(mimeData);
}

// Offered with ZDataToken's interface; only the tests ask for it.
bool ZDataToken::IsGeneralToken() const
{
    // A token with neither source nor data set is not general.
    return mSourceID != ZData::NullDataSourceID && mDataSetID == ZData::NullSetID;
}

// Offered with ZDataToken's interface; only the tests ask for it.
ZDataToken ZDataToken::ToGeneralToken() const
{
    ZDataToken general(*this);
    // Source, source type and unit carry over from the copy.
    general.mDataSetID = ZData::NullSetID;
    return general;
}

bool ZDataToken::operator==(const ZDataToken& other) const
{
    return mSourceID == other.mSourceID && mDataSetID == other.mDataSetID && mUnit == other.mUnit;
}

bool ZDataToken::SetCompatibleUnitOfMeasure(ZData::UnitType::Enum unit)
{
    // Tested first, so the current unit is accepted without asking the unit manager.
    if (unit == mUnit)
        return true;
    if (!ZUnitManager::UnitsAreConvertable(mUnit, unit))
        return false;
    // Only the requested unit changes; a token holds no values to convert.
    mUnit = unit;
    return true;
}

void ZDataToken::Save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("EUID"), mSourceID.toString());
    element.setAttribute(QStringLiteral("TokenDataSetID"), mDataSetID.toString());
    element.setAttribute(QStringLiteral("TokenDataSourceType"), QString::number(int(mSourceType)));
    element.setAttribute(QStringLiteral("TokenUnitType"), QString::number(int(mUnit)));
}

// Assigns all four members whatever is present, so a missing type or unit attribute becomes 0
// instead of keeping the earlier value.
void ZDataToken::Open(QDomElement& element)
{
    mSourceID = ExperimentUID(element.attribute(QStringLiteral("EUID")));
    mDataSetID = ExperimentUID(element.attribute(QStringLiteral("TokenDataSetID")));
    mSourceType = ZData::DataSourceType::Enum(
        element.attribute(QStringLiteral("TokenDataSourceType")).toUInt(nullptr, 10));
    mUnit = ZData::UnitType::Enum(element.attribute(QStringLiteral("TokenUnitType")).toInt(nullptr, 10));
}

// The field order must match FromArray. The result is 40 bytes long: two 4-byte integers and two
// 16-byte ids.
QByteArray ZDataToken::ToArray() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The casts select the stream operator for QUuid, which writes the binary form.
    out << qint32(mSourceType) << static_cast<const QUuid&>(mSourceID) << static_cast<const QUuid&>(mDataSetID)
        << qint32(mUnit);
    return bytes;
}

ZDataToken ZDataToken::FromArray(const QByteArray& bytes)
{
    ZDataToken token;
    // Empty input gives a default token, with no sign of failure to the caller.
    if (bytes.isEmpty())
        return token;
    QDataStream in(bytes);
    // The fixed-width type must match what ToArray wrote, whatever the size of the enums.
    qint32 type = 0, unit = 0;
    QUuid source, set;
    in >> type >> source >> set >> unit;
    token.mSourceType = ZData::DataSourceType::Enum(type);
    token.mSourceID = source;
    token.mDataSetID = set;
    token.mUnit = ZData::UnitType::Enum(unit);
    return token;
}

void ZDataToken::SaveAsMimeData(QMimeData& mimeData) const
{
    SaveAsMimeData(mimeData, sMimeTypeName);
}

// Offered with ZDataToken's interface; only the tests ask for it.
void ZDataToken::SaveAsIndependentMimeData(QMimeData& mimeData) const
{
    // The separate format name keeps such a payload invisible to the ordinary loader, and the
    // other way round.
    SaveAsMimeData(mimeData, sIndependentMimeTypeName);
}

void ZDataToken::SaveAsMimeData(QMimeData& mimeData, const QString& format) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The loader must read these in the same order and with the same types.
    out << qint32(mSourceType) << mSourceID.toString() << mDataSetID.toString() << qint32(mUnit);
    mimeData.setData(format, bytes);
}

bool ZDataToken::LoadFromMimeData(const QMimeData& mimeData)
{
    return LoadFromMimeData(mimeData, sMimeTypeName);
}

// Offered with ZDataToken's interface; only the tests ask for it.
bool ZDataToken::LoadFromIndependentMimeData(const QMimeData& mimeData)
{
    return LoadFromMimeData(mimeData, sIndependentMimeTypeName);
}

bool ZDataToken::LoadFromMimeData(const QMimeData& mimeData, const QString& format)
{
    const QByteArray bytes = mimeData.data(format);
    // mimeData.data returns an empty array when the format is absent, so this also covers foreign
    // drags.
    if (bytes.isEmpty())
        return false;
    // Reading goes into locals first, so the members change only once the whole payload has been
    // read.
    QDataStream in(bytes);
    qint32 type = 0, unit = 0;
    QString source, set;
    in >> type >> source >> set >> unit;
    // A payload cut short is not a token: leave this one as it was.
    if (in.status() != QDataStream::Ok)
        return false;
    mSourceType = ZData::DataSourceType::Enum(type);
    mSourceID = ExperimentUID(source);
    mDataSetID = ExperimentUID(set);
    mUnit = ZData::UnitType::Enum(unit);
    return true;
}

// Offered with ZDataToken's interface; only the tests ask for it.
bool ZDataToken::IsConstantOrDataMeasurementType(const QMimeData& mimeData)
{
    // Looks only at the ordinary format; a payload stored as independent answers false.
    ZDataToken token;
    if (!token.LoadFromMimeData(mimeData))
        return false;
    return ZData::DataSourceType::IsConstant(token.mSourceType)
        || ZData::DataSourceType::IsDataMeasurement(token.mSourceType);
}

// Offered with ZDataToken's interface; only the tests ask for it.
ZData::DataSourceType::Enum ZDataToken::GetMimeDataSourceType(const QMimeData& mimeData)
{
    // Undefined can mean that no token was found or that the token's own type is Undefined.
    ZDataToken token;
    if (!token.LoadFromMimeData(mimeData))
        return ZData::DataSourceType::Undefined;
    return token.mSourceType;
}
