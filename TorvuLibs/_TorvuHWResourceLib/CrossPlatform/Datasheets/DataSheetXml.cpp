// The XML forms of the datasheet model: the catalogue shape it reads (tags
// looked up in the hardware strings) and the written shape (plain texts).
#include "Datasheets/DataSheet.h"

#include "Resources/ZHWResourceInfo.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>
#include <cmath>
#include <cstring>

namespace {

// A missing attribute, text that is not a plain decimal integer and a number outside the int range
// all come back as 0, so callers cannot tell an absent value from a written zero.
int IntOf(const QDomElement& e, const QString& name)
{
    bool ok = false;
    const int value = e.attribute(name).toInt(&ok, 10);
    return ok ? value : 0;
}

// Follows the same rule as IntOf: an absent or unparsable attribute reads as 0.0.
double DoubleOf(const QDomElement& e, const QString& name)
{
    bool ok = false;
    const double value = e.attribute(name).toDouble(&ok);
    return ok ? value : 0.0;
}

// Packs a rate text into one number whose top bit tells the unit: "50Hz" gives 50 and "10s" gives
// 0x8000000A. Units are case-sensitive, and a bare number such as "50" gives 0 because neither
// ending matches.
quint32 ParseRate(const QString& text)
{
    if (text.size() < 2)
        return 0;
    bool ok = false;
    if (text.endsWith(QLatin1String("Hz"))) {
        const int value = text.left(text.size() - 2).toInt(&ok, 10);
        return ok ? static_cast<quint32>(value) : 0u;
    }
    if (text.endsWith(QLatin1Char('s'))) {
        const int value = text.left(text.size() - 1).toInt(&ok, 10);
        // The seconds bit is set even when the digits do not parse, so "xs" gives 0x80000000,
        // which RateText writes as "0s".
        return (ok ? static_cast<quint32>(value) : 0u) | 0x80000000u;
    }
    return 0;
}

// Reverses ParseRate by testing the top bit first and masking it off before printing: 0x8000000A
// becomes "10s". A rate of 0 is written as "0Hz", which parses back to 0.
QString RateText(quint32 rate)
{
    if (rate & 0x80000000u)
        return QString::asprintf("%ds", static_cast<int>(rate & 0x7FFFFFFFu));
    return QString::asprintf("%dHz", static_cast<int>(rate));
}

// Ties one type name in the XML to the type and subtype numbers held by TypeDescriptor.
struct NamedType
{
    const char* name;
    int type;
    int subType;
};

// Load searches this table by name, and Save searches it by number pair for types 4 and 8, which
// have several rows each. Names and those pairs must therefore stay unique. The other types have
// one row each, and Save spells their names out in its own switch, so a renamed row must be
// changed there too.
const NamedType kNamedTypes[] = {
    {"Direct", 0, 0},        {"RawAnalog", 1, 0},      {"RawDigital", 2, 0},     {"FactoryCal", 3, 0},
    {"Smooth", 4, 1},        {"Rate", 4, 2},           {"USoundPos", 4, 3},      {"RotaryPos", 4, 4},
    {"Derivative", 4, 5},    {"Absorbance", 4, 6},     {"LinearConv", 4, 7},     {"Temperature", 4, 13},
    {"JXTemperature", 4, 14}, {"Period", 4, 15},       {"UserCal", 7, 0},        {"TwoInputCombo", 8, 8},
    {"TwoInputVector", 8, 9}, {"ThreeInputVector", 8, 10},
};

// Accepts both letter cases and returns -1 for anything else, which the icon parser uses as its
// stop signal.
int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The position in this array is the mDisplay value, so the order must match the numbers
// DataSheetMeasurement::Load assigns: Digits 1, Graph 2, Table 3, Meter 4.
const char* const kDisplayNames[] = {"None", "Digits", "Graph", "Table", "Meter"};

} // namespace

// ---------------------------------------------------------------- TypeDescriptor

bool TypeDescriptor::Load(const QDomElement& element)
{
    // The lists are appended to below, so they are emptied first to let a descriptor be loaded
    // again. This happens before the type is checked, so a refused element also leaves them empty.
    mParams.clear();
    mInputs.clear();
    const QString typeName = element.attribute(QStringLiteral("Type"));
    const NamedType* match = nullptr;
    for (const NamedType& named : kNamedTypes)
        if (typeName == QLatin1String(named.name))
            match = &named;
    // An absent or unknown type name is the one reason for failure here. The numeric fields have
    // not been touched at this point.
    if (!element.hasAttribute(QStringLiteral("Type")) || !match)
        return false;
    mType = match->type;
    // Only types 4 and 8 are divided into subtypes; for the rest mSubType keeps the value it had.
    if (mType == 4 || mType == 8)
        mSubType = match->subType;
    // Type 0 has a fixed size of 4 whatever the attribute says, while types 1 and 2 take theirs
    // from DataSize. Other types leave mDataSize alone.
    if (mType == 0)
        mDataSize = 4;
    else if (mType == 1 || mType == 2)
        mDataSize = IntOf(element, QStringLiteral("DataSize"));
    else if (mType == 7) {
        const QStringList flags = element.attribute(QStringLiteral("CalFlags")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The flags are taken as a set of exactly four or not at all. Empty pieces are dropped
        // before counting, so "1,,1,1" counts as three and changes nothing.
        if (flags.size() == 4)
            for (int i = 0; i < 4; ++i)
                mCalFlags[i] = flags.at(i).toInt() != 0;
    }
    for (const QString& part : element.attribute(QStringLiteral("Params")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        // An unreadable number is stored as 0.0 so that later parameters keep their positions:
        // "1,x,3" gives 1, 0, 3. Empty pieces are skipped instead, so "1,,3" gives 1, 3.
        mParams.append(ok ? value : 0.0);
    }
    for (const QString& part : element.attribute(QStringLiteral("Inputs")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // At most 16 inputs are kept; further ones are ignored without failing the load.
        if (mInputs.size() >= 16)
            break;
        bool ok = false;
        const double value = part.toDouble(&ok);
        // Inputs are read as doubles and cut toward zero, so "2.9" gives 2 and "-2.9" gives -2.
        // The range test comes before the cast because converting a double that does not fit in
        // qint32 is undefined behaviour; such values, infinities and NaN become 0.
        mInputs.append(ok && std::isfinite(value) && std::fabs(value) < 2147483648.0 ? static_cast<qint32>(std::trunc(value)) : 0);
    }
    return true;
}

bool TypeDescriptor::Save(QDomElement& element)
{
    QString typeName;
    bool named = true;
    switch (mType) {
    case 0: typeName = QStringLiteral("Direct"); break;
    case 1: typeName = QStringLiteral("RawAnalog"); break;
    case 2: typeName = QStringLiteral("RawDigital"); break;
    case 3: typeName = QStringLiteral("FactoryCal"); break;
    case 7: typeName = QStringLiteral("UserCal"); break;
    case 4:
    case 8:
        // Types 4 and 8 need the subtype to find their name. A pair without a table row is written
        // as "Unknown", a name that Load refuses.
        typeName = QStringLiteral("Unknown");
        for (const NamedType& n : kNamedTypes)
            if (n.type == mType && n.subType == mSubType)
                typeName = QLatin1String(n.name);
        break;
    default:
        // Any other type number gets no Type attribute at all, yet the remaining attributes are
        // still written and the result is still true.
        named = false;
        break;
    }
    if (named)
        element.setAttribute(QStringLiteral("Type"), typeName);
    if (mType == 0)
        element.setAttribute(QStringLiteral("DataSize"), 4);
    else if (mType == 1 || mType == 2)
        element.setAttribute(QStringLiteral("DataSize"), mDataSize);
    else if (mType == 7)
        element.setAttribute(QStringLiteral("CalFlags"), QStringLiteral("%1,%2,%3,%4")
                                                             .arg(mCalFlags[0] ? 1 : 0)
                                                             .arg(mCalFlags[1] ? 1 : 0)
                                                             .arg(mCalFlags[2] ? 1 : 0)
                                                             .arg(mCalFlags[3] ? 1 : 0));
    // Empty lists write no attribute, and Load turns a missing attribute back into an empty list.
    if (!mParams.isEmpty()) {
        QStringList parts;
        for (double p : qAsConst(mParams))
            parts.append(QString::asprintf("%g", p));
        element.setAttribute(QStringLiteral("Params"), parts.join(QLatin1Char(',')));
    }
    if (!mInputs.isEmpty()) {
        QStringList parts;
        for (qint32 input : qAsConst(mInputs))
            parts.append(QString::number(input));
        element.setAttribute(QStringLiteral("Inputs"), parts.join(QLatin1Char(',')));
    }
    return true;
}

// ---------------------------------------------------------------- DataSheetMeasurement

bool DataSheetMeasurement::Load(const QDomElement& element)
{
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    mID = static_cast<quint16>(IntOf(element, QStringLiteral("ID")));
    const QString nameTag = element.attribute(QStringLiteral("NameTag"));
    // A tag without text comes back between question marks, and an empty tag gives an empty name,
    // so a lack of texts never fails the load.
    mName = resources->GetEnglishSensorMeasurementName(nameTag);
    mLocalName = resources->GetLocalizedGenericMeasurementName(nameTag);
    const QString unitTag = element.attribute(QStringLiteral("UnitType"));
    mUnits = resources->GetEnglishUnitName(unitTag);
    mLocalUnits = resources->GetLocalizedUnitName(unitTag);
    const QString shortTag = element.attribute(QStringLiteral("ShortNameTag"));
    mShortName = resources->GetEnglishSensorMeasurementName(shortTag);
    mLocalShortName = resources->GetLocalizedSensorMeasurementName(shortTag);
    const int ordinal = IntOf(element, QStringLiteral("Ordinal"));
    // Texts may hold a "%1" placeholder for the ordinal: "Probe %1" with ordinal 2 becomes "Probe
    // 2". With an ordinal of 0 or none, the placeholder stays in the text.
    if (ordinal != 0) {
        const QString number = QString::number(ordinal);
        for (QString* text : {&mName, &mLocalName, &mShortName, &mLocalShortName})
            text->replace(QStringLiteral("%1"), number);
    }
    // The type is the only part that can make a measurement fail. By then the names are already
    // set, so after a false result the object is only partly filled; DataSheet::Load deletes it.
    if (!mType.Load(element))
        return false;
    // Flags are numeric: any nonzero integer means true, while a word such as "true" does not
    // parse and means false.
    mVisibleSds = IntOf(element, QStringLiteral("VisibleSds")) != 0;
    mInternal = IntOf(element, QStringLiteral("Internal")) != 0;
    mRovantDefault = IntOf(element, QStringLiteral("RovantDefault")) != 0;
    mRovantDisplay = IntOf(element, QStringLiteral("RovantDisplay")) != 0;
    mZeroOnRead = IntOf(element, QStringLiteral("ZeroOnRead")) != 0;
    mOffsetZero = IntOf(element, QStringLiteral("OffsetZero")) != 0;
    mAccuracy = DoubleOf(element, QStringLiteral("Accuracy"));
    mPrecision = static_cast<quint8>(IntOf(element, QStringLiteral("Precision")));
    mMinimum = DoubleOf(element, QStringLiteral("Minimum"));
    mMaximum = DoubleOf(element, QStringLiteral("Maximum"));
    mTypicalMin = DoubleOf(element, QStringLiteral("TypicalMin"));
    mTypicalMax = DoubleOf(element, QStringLiteral("TypicalMax"));
    const QString display = element.attribute(QStringLiteral("Display"));
    // Zero stands for "None" and is also the result for an absent or unrecognised display name.
    mDisplay = 0;
    if (display == QLatin1String("Graph"))
        mDisplay = 2;
    else if (display == QLatin1String("Digits"))
        mDisplay = 1;
    else if (display == QLatin1String("Meter"))
        mDisplay = 4;
    else if (display == QLatin1String("Table"))
        mDisplay = 3;
    return true;
}

bool DataSheetMeasurement::Save(QDomElement& element)
{
    mType.Save(element);
    element.setAttribute(QStringLiteral("ID"), mID);
    // The resolved English texts are written here instead of the NameTag and UnitType attributes.
    // Load looks only for the tags, so reading this element back would give empty names and units.
    element.setAttribute(QStringLiteral("Name"), mName);
    element.setAttribute(QStringLiteral("Units"), mUnits);
    element.setAttribute(QStringLiteral("VisibleSds"), mVisibleSds ? 1 : 0);
    element.setAttribute(QStringLiteral("Internal"), mInternal ? 1 : 0);
    element.setAttribute(QStringLiteral("RovantDefault"), mRovantDefault ? 1 : 0);
    element.setAttribute(QStringLiteral("RovantDisplay"), mRovantDisplay ? 1 : 0);
    element.setAttribute(QStringLiteral("ZeroOnRead"), mZeroOnRead ? 1 : 0);
    element.setAttribute(QStringLiteral("OffsetZero"), mOffsetZero ? 1 : 0);
    element.setAttribute(QStringLiteral("Accuracy"), mAccuracy);
    element.setAttribute(QStringLiteral("Precision"), mPrecision);
    element.setAttribute(QStringLiteral("Display"),
                         mDisplay <= 4 ? QLatin1String(kDisplayNames[mDisplay]) : QLatin1String("Unknown"));
    element.setAttribute(QStringLiteral("Minimum"), mMinimum);
    element.setAttribute(QStringLiteral("Maximum"), mMaximum);
    element.setAttribute(QStringLiteral("TypicalMin"), mTypicalMin);
    element.setAttribute(QStringLiteral("TypicalMax"), mTypicalMax);
    return true;
}

// ---------------------------------------------------------------- DataSheet

bool DataSheet::Load(const QDomElement& sensor)
{
    // Must run before any field is filled, since the measurements below are appended to the
    // existing list.
    CleanUp();
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    mSensorID = static_cast<quint16>(IntOf(sensor, QStringLiteral("ID")));
    // Depends on the sensor ID read on the line before.
    mUseFixedPoint = UsesFixedPoint(mSensorID);
    mMaxSize = static_cast<quint16>(IntOf(sensor, QStringLiteral("MaxDatasheet")));
    mClass = static_cast<quint16>(IntOf(sensor, QStringLiteral("Class")));
    mModel = sensor.attribute(QStringLiteral("Model")).trimmed();
    const QString tag = sensor.attribute(QStringLiteral("Tag"));
    mName = resources->GetEnglishSensorName(tag);
    mLocalName = resources->GetLocalizedSensorName(tag);
    mLatency = static_cast<quint32>(IntOf(sensor, QStringLiteral("Latency")));
    mWarmup = static_cast<quint32>(IntOf(sensor, QStringLiteral("Warmup")));
    mLanguageID = static_cast<quint16>(IntOf(sensor, QStringLiteral("LanguageID")));

    // Unused positions stay zero because the buffer is cleared first. At most four characters are
    // copied, so "1.2" fills three places, and a character above 0xFF is stored as zero.
    std::memset(mVersionText, 0, sizeof(mVersionText));
    const QString version = sensor.attribute(QStringLiteral("Version"));
    for (int i = 0; i < 4 && i < version.size(); ++i) {
        const ushort c = version.at(i).unicode();
        mVersionText[i] = c > 0xFF ? '\0' : static_cast<char>(c);
    }

    const QString icon = sensor.attribute(QStringLiteral("Icon"));
    // An icon is 32 bytes, two hex digits each, so anything shorter than 64 characters is ignored
    // and anything beyond them is not read.
    if (icon.size() >= 64) {
        mIcon = QByteArray(32, '\0');
        for (int i = 0; i < 32; ++i) {
            const QString pair = icon.mid(2 * i, 2);
            int value = 0;
            for (QChar c : pair) {
                const int digit = HexDigit(c);
                if (digit < 0)
                    break;
                // The first digit ends up as the high half: "4F" gives 4 * 16 + 15 = 79. A bad
                // character ends the pair with what was gathered so far, so "4G" gives 4 and "G4"
                // gives 0.
                value = value * 16 + digit;
            }
            mIcon[i] = static_cast<char>(value);
        }
    }

    mMinRate = ParseRate(sensor.attribute(QStringLiteral("MinRate")));
    mMaxRate = ParseRate(sensor.attribute(QStringLiteral("MaxRate")));
    mDefaultRate = ParseRate(sensor.attribute(QStringLiteral("DefaultRate")));

    for (QDomElement m = sensor.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
        auto* measurement = new DataSheetMeasurement(this);
        // One bad measurement fails the whole sheet. The new object is not in the list yet, so it
        // is deleted here, while those already appended stay in mMeasurements.
        if (!measurement->Load(m)) {
            delete measurement;
            return false;
        }
        mMeasurements.append(measurement);
    }
    return true;
}

bool DataSheet::Save(QDomElement& sensor)
{
    const quint32 version = GetVersion();
    sensor.setAttribute(QStringLiteral("ID"), mSensorID);
    sensor.setAttribute(QStringLiteral("MaxDatasheet"), mMaxSize);
    // The attribute is the inverse of the fixed-point answer, worked out again from the sensor ID
    // rather than taken from mUseFixedPoint.
    sensor.setAttribute(QStringLiteral("FloatParams"), UsesFixedPoint(mSensorID) ? 0 : 1);
    sensor.setAttribute(QStringLiteral("Class"), mClass);
    // The packed version holds the major number in the upper 16 bits and the minor in the lower
    // 16, so 0x00010002 is written as "1.2".
    sensor.setAttribute(QStringLiteral("Version"),
                        QString::asprintf("%d.%d", static_cast<int>(version >> 16), static_cast<int>(version & 0xFFFF)));
    sensor.setAttribute(QStringLiteral("Model"), mModel);
    sensor.setAttribute(QStringLiteral("Name"), mName);
    sensor.setAttribute(QStringLiteral("Latency"), QString::number(mLatency));
    sensor.setAttribute(QStringLiteral("Warmup"), QString::number(mWarmup));
    // Cut or zero-padded to exactly 32 bytes, which gives the 64 hex digits that Load requires.
    QByteArray icon = mIcon.left(32);
    icon.append(QByteArray(32 - icon.size(), '\0'));
    sensor.setAttribute(QStringLiteral("Icon"), QString::fromLatin1(icon.toHex()));
    sensor.setAttribute(QStringLiteral("MinRate"), RateText(mMinRate));
    sensor.setAttribute(QStringLiteral("MaxRate"), RateText(mMaxRate));
    sensor.setAttribute(QStringLiteral("DefaultRate"), RateText(mDefaultRate));

    // New elements are created through the document that the sensor element belongs to, so that
    // they can be appended to it.
    QDomDocument document = sensor.ownerDocument();
    for (DataSheetMeasurement* measurement : qAsConst(mMeasurements)) {
        QDomElement element = document.createElement(QStringLiteral("Measurement"));
        measurement->Save(element);
        sensor.appendChild(element);
    }
    // These children are write-only in this pair of methods: Load walks the Measurement children
    // and nothing else.
    for (const SupportedCommand& command : qAsConst(mSupportedCommands)) {
        QDomElement element = document.createElement(QStringLiteral("SupportedCmd"));
        element.setAttribute(QStringLiteral("ID"), command.mCommand);
        element.setAttribute(QStringLiteral("Size"), command.mCommandSize);
        sensor.appendChild(element);
    }
    return true;
}

// Returns the first Measurement child with the given ID, or a null element when there is none, so
// callers have to test isNull.
QDomElement DataSheet::FindMeasurement(const QDomElement& sensor, int measurementID)
{
    for (QDomElement m = sensor.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
        bool ok = false;
        const int id = m.attribute(QStringLiteral("ID")).toInt(&ok, 10);
        // The ok test keeps a measurement with a missing or unreadable ID from matching a search
        // for 0.
        if (ok && id == measurementID)
            return m;
    }
    return QDomElement();
}
