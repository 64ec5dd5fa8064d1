/*
 * Builds one interface output from its type and writes it as attributes of a DOM element. The
 * constructor finds the type's row in a fixed table, then ReadValuesFromDatasheet takes the name
 * from the interface's sheet and the DC limit from the output's own sheet. WriteToDOM only adds
 * attributes, so the caller creates the element and puts it in its tree.
 */
#include "ImportModel/Interface.h"

#include "Catalogue/DatasheetManager.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Resources/ZHWResourceInfo.h"

#include <QRegularExpression>

namespace ImportHelper {

namespace {

// The channel with ID channelIndex is looked up in the interface's sheet; outputNumber only fills
// the number into the name. Rows are found by position, so their order must follow the output
// types.
struct OutputPlace
{
    int interfaceDatasheetId;
    int channelIndex;
    int outputNumber;
    int outputDatasheetId;
};

// By output type 0 to 4.
constexpr OutputPlace kOutputPlaces[] = {
    {9, 9, 1, 4}, {13, 35, 1, 1}, {13, 36, 2, 2}, {13, 37, 3, 2}, {22, 8, 1, 6},
};

} // namespace

Interface::Output::Output(OutputType type)
{
    const int index = int(type);
    // A type outside 0 to 4 skips both datasheets and keeps the member defaults, but still gets an
    // EUID below.
    if (index >= 0 && index < int(sizeof(kOutputPlaces) / sizeof(kOutputPlaces[0]))) {
        const OutputPlace& place = kOutputPlaces[index];
        // Must be set before the call below, which picks the channel by comparing with
        // mChannelIndex.
        mChannelIndex = place.channelIndex;
        ReadValuesFromDatasheet(place.interfaceDatasheetId, place.outputNumber, place.outputDatasheetId);
    }
    mEUID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
}

void Interface::Output::ReadValuesFromDatasheet(int interfaceDatasheetId, int outputNumber, int outputDatasheetId)
{
    QDomDocument document;
    QDomElement interfaceSheet = document.createElement(QStringLiteral("Interface"));
    DatasheetManager::instance()->GetInterfaceDatasheet(interfaceDatasheetId, interfaceSheet);
    for (QDomElement channel = interfaceSheet.firstChildElement(QStringLiteral("Channel")); !channel.isNull();
         channel = channel.nextSiblingElement(QStringLiteral("Channel"))) {
        if (channel.attribute(QStringLiteral("ID")).toInt(nullptr, 10) != mChannelIndex)
            continue;
        mName = ZHWResourceInfo::Instance()->GetLocalizedSensorName(channel.attribute(QStringLiteral("NameTag")));
        static const QRegularExpression kPlaceMarker(QStringLiteral("%\\d"));
        // QString::arg warns when the text has no place marker, so names without one are left as
        // they are. With output number 2, "Output %1" becomes "Output 2".
        if (!mName.isEmpty() && mName.contains(kPlaceMarker))
            mName = mName.arg(outputNumber);
        break;
    }
    QDomElement outputSheet = document.createElement(QStringLiteral("DataSheet"));
    DatasheetManager::instance()->GetOutputDatasheet(outputDatasheetId, outputSheet);
    mDCLimit = GetDefaultOrMinimumValue(outputSheet, QStringLiteral("VoltageLimit"));
}

double Interface::Output::GetDefaultOrMinimumValue(QDomElement& datasheet, const QString& name)
{
    const QDomElement element = datasheet.firstChildElement(name);
    if (element.isNull())
        return 0.0;
    if (element.hasAttribute(QStringLiteral("Default")))
        return element.attribute(QStringLiteral("Default")).toDouble();
    if (element.hasAttribute(QStringLiteral("Min")))
        return element.attribute(QStringLiteral("Min")).toDouble();
    return 0.0;
}

void Interface::Output::WriteToDOM(QDomElement& outputElement) const
{
    outputElement.setAttribute(QStringLiteral("EUID"), mEUID.toString());
    outputElement.setAttribute(QStringLiteral("WaveType"), mWaveType);
    outputElement.setAttribute(QStringLiteral("Frequency"), mFrequency);
    outputElement.setAttribute(QStringLiteral("Scale"), mScale);
    outputElement.setAttribute(QStringLiteral("DCVoltage"), mDCVoltage);
    outputElement.setAttribute(QStringLiteral("DCLimit"), mDCLimit);
    if (!mName.isEmpty())
        outputElement.setAttribute(QStringLiteral("OutputName"), mName);
}

} // namespace ImportHelper
