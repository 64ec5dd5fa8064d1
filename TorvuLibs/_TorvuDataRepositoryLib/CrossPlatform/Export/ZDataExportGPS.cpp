// GPX tracks and KML documents of a GPS sensor's positions, one track or pair of folders per run.

#include "Export/ZDataExport.h"

#include "Adapters/ZUnitConverter.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZSensorID.h"
#include "Locale/ZLocaleSettings.h"
#include "Settings/ZSettings.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/ISensorMeasurement.h"
#include "Strings/QStringHelper.h"
#include "System/ZModuleInstance.h"
#include "Values/ZStringValue.h"
#include "Zelka/IMeasurement.h"
#include "Zelka/ISensor.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <cmath>

// Turns the position readings of runs into GPX tracks or KML placemarks and routes, through
// templates that serve both a text stream and a list stream. An export gathers the bundles, and
// for each one finds the inputs that hold time and position, fixes the coordinates' number format,
// aligns the list and writes one element per row that has a position. The head and tail of a
// document are separate methods that the track and folder writers don't call, so a caller has to
// put them around the body. Coordinates go out with a decimal point whatever the locale, while the
// descriptions beside them keep the locale's form.
QString ZDataExport::sGPXAuthorName = QStringLiteral("Torvu");
QString ZDataExport::sGPXPublisherURL = QStringLiteral("https://www.torvu.com");
QString ZDataExport::sGPXPublisherLinkText = QStringLiteral("Torvu");
QString ZDataExport::sGPXSupportEmail = QStringLiteral("support@torvu.com");
QString ZDataExport::sKMLIconHost = QStringLiteral("maps.google.com");

namespace {

const QString kXmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
const QString kSchemaInstanceNS = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
const QString kSchemaNS = QStringLiteral("http://www.w3.org/2001/XMLSchema");
const QString kGPXNS = QStringLiteral("http://www.topografix.com/GPX/1/1");
const QString kKMLNS = QStringLiteral("http://earth.google.com/kml/2.1");
const QString kIconPath = QStringLiteral("/mapfiles/kml/pal4/icon61.png");

// Fixed precision set on the coordinate inputs before a row is read. It shows in the point
// descriptions too, since these read the same inputs.
const int kGPXPrecision = 6;
const int kKMLPrecision = 14;

// One sensor's key for finding coordinates. IdentifyGPSInputs takes an input only if the sensor
// id, the id of its measurement and the generic type all fit the same row.
struct GPSRow
{
    int mSensorID;
    // Compared with GetID() of the hardware measurement, so these numbers mean something only
    // together with mSensorID: altitude is 4 in the first row of the table and 7 in the second.
    int mLatitude;
    int mLongitude;
    int mAltitude;
};
// The datasheet measurement ids of latitude, longitude and altitude in the two GPS sensors.
const GPSRow kGPSSensors[] = {{ZData::SensorID::GPSSensor, 0, 1, 4}, {ZData::SensorID::WeatherPositionSensor, 5, 6, 7}};
// Values of GetGenericMeasurementType(), compared as plain integers. They say what kind of
// quantity an input holds, not which sensor it came from.
const int kTimeType = 1;
const int kLatitudeType = 49;
const int kLongitudeType = 51;
const int kAltitudeType = 12;

// A publisher value: the user's settings may replace the built-in one.
QString PublisherSetting(const QString& key, const QString& fallback)
{
    // The settings are opened at each call, so a value is looked up anew for each head that is
    // written. The key gets its group in front: IconHost is read as DataExport/IconHost.
    ZSettings settings(QSettings::UserScope);
    return settings.value(QStringLiteral("DataExport/") + key, fallback).toString();
}

// The leading space lets calls be chained straight after an element name. The value goes in
// unescaped, which suits the fixed namespaces and version number passed here; text from settings
// or runs goes through EscapeXml into element content instead.
QString AttributeText(const QString& name, const QString& value)
{
    return QStringLiteral(" %1=\"%2\"").arg(name, value);
}

// Gives an empty text for a missing input, a failed read and an empty value alike. The row loops
// rely on that one answer to skip a point.
QString ValueText(const ZData::IDataBundlenD* bundle, int input, int row)
{
    // Must come before the cast: -1 marks an input that was not found, and as unsigned it would
    // become 4294967295.
    if (input < 0)
        return QString();
    ZStringValue value;
    if (bundle->GetDataFromInput(unsigned(input), unsigned(row), value) != ZData::DataError::NoError
        || value.IsEmpty())
        return QString();
    return value.GetText();
}

} // namespace

// Falls back to an empty name for a null bundle, an input of -1 or an input without data info. The
// name is not escaped yet; callers do that when they write it.
QString GetRunName(const ZData::IDataBundlenD* bundle, int input)
{
    ZData::IDataInfo* info = bundle && input >= 0 ? bundle->GetInputDataInfo(unsigned(input)) : nullptr;
    return info ? info->GetName() : QString();
}

QString getGPXMetaData()
{
    // All three values go to one arg() call, which fills the markers in a single pass. With
    // chained calls, a percent marker inside a module name could be taken for the next place to
    // fill.
    return QStringLiteral("\t<metadata>%1 %2, %3</metadata>\n")
        .arg(ZDataExport::EscapeXml(ZModuleInstance::GetModuleName()),
             ZDataExport::EscapeXml(ZDataExport::sTagExportHeader),
             ZDataExport::EscapeXml(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)));
}

// Gives the same text as getGPXMetaData but in a description element, which WriteKMLHead places
// directly under the opened Document.
QString getKMLName()
{
    return QStringLiteral("\t<description>%1 %2, %3</description>\n")
        .arg(ZDataExport::EscapeXml(ZModuleInstance::GetModuleName()),
             ZDataExport::EscapeXml(ZDataExport::sTagExportHeader),
             ZDataExport::EscapeXml(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)));
}

// Escapes text for element content. Quotation marks pass unchanged, so the result is not meant for
// attribute values. Call it once per text: R&D becomes R&amp;D, and a second pass would make that
// R&amp;amp;D.
QString ZDataExport::EscapeXml(const QString& text)
{
    // Names without special characters come back as they are, with no new string built.
    if (!text.contains(QLatin1Char('&')) && !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('>')))
        return text;
    QString out;
    // The spare 16 characters leave room for a few replacements, each of which adds three or four
    // characters, before the string has to grow.
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// Finds the inputs by looking at what each one measures, since their order in the bundle is not
// fixed. Indices that find no match stay at -1. The return value is the number of inputs in the
// bundle, not the number found, so callers must test the indices themselves.
int ZDataExport::IdentifyGPSInputs(const ZData::IDataBundlenD* bundle, int& time, int& latitude, int& longitude,
                                   int& altitude)
{
    // Set before the null check, so that a caller never goes on with old indices after a null
    // bundle.
    time = latitude = longitude = altitude = -1;
    if (!bundle)
        return 0;
    const int inputs = int(bundle->GetNumberOfInputs());
    for (int i = 0; i < inputs; ++i) {
        ZData::IDataMeasurement* measurement = bundle->GetDataMeasurementAccess(unsigned(i));
        if (!measurement)
            continue;
        const int generic = int(measurement->GetGenericMeasurementType());
        // Time is taken by its type alone, from a measurement of whatever source; the coordinates
        // below also need a known sensor behind them.
        if (generic == kTimeType)
            time = i;
        if (ZData::DataSourceType::IsSensorMeasurement(measurement->GetDataSourceType())) {
            auto* sensorMeasurement = dynamic_cast<ZData::ISensorMeasurement*>(measurement);
            // Each link from measurement to hardware to sensor may be null, and a break in the
            // chain just means that the input is no coordinate.
            Zelka::IMeasurement* hardware = sensorMeasurement ? sensorMeasurement->GetMeasurement() : nullptr;
            Zelka::ISensor* sensor = hardware ? hardware->GetSensor() : nullptr;
            if (sensor) {
                const int sensorID = sensor->GetSensorID();
                const int id = hardware->GetID();
                for (const GPSRow& row : kGPSSensors) {
                    if (row.mSensorID != sensorID)
                        continue;
                    // Type and id must both fit. An input of type 12 with id 4 is the altitude of
                    // the first sensor in the table, but with the second sensor's id it matches
                    // nothing, as that row asks for 7.
                    if (generic == kLatitudeType && id == row.mLatitude)
                        latitude = i;
                    else if (generic == kLongitudeType && id == row.mLongitude)
                        longitude = i;
                    else if (generic == kAltitudeType && id == row.mAltitude)
                        altitude = i;
                }
            }
        }
        // Ends the search once all four are known: with time and coordinates in inputs 0 to 3 of
        // 10, it stops at 3 and still returns 10. Until then a later match replaces an earlier
        // one.
        if (time >= 0 && latitude >= 0 && longitude >= 0 && altitude >= 0)
            break;
    }
    return inputs;
}

void ZDataExport::SetBundleInputPrecision(ZData::IDataBundlenD* bundle, int input, int precision)
{
    // A negative input is ignored, which lets PrepareGPSInputs pass an altitude that was not
    // found.
    if (!bundle || input < 0)
        return;
    // Starts from the input's current formatter and changes two settings on a local copy. Nothing
    // takes effect until the copy is handed back to the bundle below.
    ZNumberFormatter formatter = bundle->GetCurrentNumberFormatterForInput(unsigned(input));
    formatter.SetFixedPrecision(precision);
    formatter.SetNumericOutputFormatMode(1);
    bundle->SetNumberFormatterForInput(unsigned(input), formatter);
}

// Keeps two generic types out of the point descriptions. A null measurement counts as type 0 and
// is not excluded, so callers test for null on their own.
bool ZDataExport::IsExcludedMeasurement(ZData::IDataMeasurement* measurement)
{
    const int generic = measurement ? int(measurement->GetGenericMeasurementType()) : 0;
    return generic == 50 || generic == 52;
}

QString ZDataExport::CoordinateText(const ZData::IDataBundlenD* bundle, int input, int row)
{
    // The value is read as formatted text, so the precision set by PrepareGPSInputs decides its
    // digits.
    QString text = ValueText(bundle, input, row);
    // GPX attributes and KML triples read only a decimal point.
    const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
    // With a decimal comma, 47,608921 becomes 47.608921. This matters most in KML, where a comma
    // already parts longitude, latitude and altitude.
    if (!point.isEmpty() && point != QLatin1String("."))
        text.replace(point, QLatin1String("."));
    return text;
}

// Adds the row's time reading to the start of the run. Without a time input, or with a reading
// that fails or is not a real number, the offset stays 0 and the point gets the start time itself.
QString ZDataExport::KMLPointTime(const ZData::IDataBundlenD* bundle, int timeInput, int row, const QDateTime& start)
{
    double seconds = 0.0;
    if (timeInput >= 0) {
        ZDataValue value;
        if (bundle->GetDataFromInput(unsigned(timeInput), unsigned(row), value) == ZData::DataError::NoError
            && value.IsReal()) {
            const ZData::UnitType::Enum unit = bundle->GetCurrentUnitForInput(unsigned(timeInput));
            // Only a unit other than seconds needs converting: a reading of 1.5 minutes becomes
            // 90, which puts the point 90000 ms after the start.
            if (unit != ZData::UnitType::None && unit != ZData::UnitType::Seconds) {
                ZUnitConverter converter;
                converter.SetInUnit(unit);
                converter.SetOutUnit(ZData::UnitType::Seconds);
                if (converter.SetupConversionParameters() == 0)
                    converter.ConvertDataValueOut(value);
            }
            // An infinite or undefined reading must not reach llround, whose result would then be
            // unspecified.
            if (std::isfinite(value.GetValue()))
                seconds = value.GetValue();
        }
    }
    // Rounding to milliseconds happens before the addition. The ISO format then writes whole
    // seconds, so points less than a second apart can carry the same time.
    return start.addMSecs(qint64(std::llround(seconds * 1000.0))).toString(Qt::ISODate);
}

// Writes the description of one point: the name of the run, then a name and value pair for each
// input that has a measurement and is not excluded. The separator carries its own line break, so
// each pair starts a line.
template <typename Stream>
void ZDataExport::ExportFormattedBundleDataAtIndex(Stream& stream, ZData::IDataBundlenD* bundle, int row,
                                                   QString& separator, bool shortNames)
{
    const int inputs = bundle ? int(bundle->GetNumberOfInputs()) : 0;
    // The name comes from input 0, whatever it measures. A null bundle has no inputs and gives an
    // empty name followed by the separator.
    stream << EscapeXml(inputs > 0 ? GetRunName(bundle, 0) : QString());
    stream << separator;
    const bool rightToLeft = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout();
    for (int i = 0; i < inputs; ++i) {
        ZData::IDataInfo* info = bundle->GetInputDataInfo(unsigned(i));
        // Inputs without data info or a containing measurement have no heading to show and are
        // passed over.
        ZData::IDataMeasurement* measurement = info ? info->GetContainingMeasurement() : nullptr;
        if (!measurement || IsExcludedMeasurement(measurement))
            continue;
        const QString name = MeasurementHeaderCell(measurement, shortNames);
        // Read without CoordinateText, so the number keeps the application's decimal point here. A
        // missing value leaves the pair with an empty right-hand side.
        const QString value = ValueText(bundle, i, row);
        // For a right-to-left layout the markers change places: Speed and 3 give "3 = Speed" in
        // place of "Speed = 3". Escaping comes after the join, so it covers both parts once.
        stream << EscapeXml(QString(QLatin1String(rightToLeft ? "%2 = %1" : "%1 = %2")).arg(name, value));
        if (i + 1 < inputs)
            stream << separator;
    }
}

// Opens the gpx element and leaves it open for the tracks; WriteGPXTail closes it. The publisher
// texts are escaped because they may come from the user's settings.
template <typename Stream>
void ZDataExport::WriteGPXHead(Stream& stream)
{
    stream << kXmlDeclaration;
    stream << QStringLiteral("<gpx") + AttributeText(QStringLiteral("xmlns:xsi"), kSchemaInstanceNS)
                  + AttributeText(QStringLiteral("xmlns:xsd"), kSchemaNS)
                  + AttributeText(QStringLiteral("version"), QStringLiteral("1.1"))
                  + AttributeText(QStringLiteral("xmlns"), kGPXNS) + QStringLiteral(">\n");
    stream << QStringLiteral("\t<author>") + EscapeXml(PublisherSetting(QStringLiteral("Author"), sGPXAuthorName))
                  + QStringLiteral("</author>\r");
    stream << QStringLiteral("\t<url>") + EscapeXml(PublisherSetting(QStringLiteral("URL"), sGPXPublisherURL))
                  + QStringLiteral("</url><urlname>")
                  + EscapeXml(PublisherSetting(QStringLiteral("URLName"), sGPXPublisherLinkText))
                  + QStringLiteral("</urlname>\r");
    stream << QStringLiteral("\t<email>") + EscapeXml(PublisherSetting(QStringLiteral("Email"), sGPXSupportEmail))
                  + QStringLiteral("</email>\r");
    stream << getGPXMetaData();
}

template <typename Stream>
void ZDataExport::WriteGPXTail(Stream& stream)
{
    stream << QStringLiteral("</gpx>\n");
}

// Opens the kml and Document elements, which WriteKMLTail closes, and defines the styles that the
// folders refer to.
template <typename Stream>
void ZDataExport::WriteKMLHead(Stream& stream)
{
    stream << kXmlDeclaration;
    stream << QStringLiteral("<kml") + AttributeText(QStringLiteral("xmlns:xsi"), kSchemaInstanceNS)
                  + AttributeText(QStringLiteral("xmlns:xsd"), kSchemaNS)
                  + AttributeText(QStringLiteral("xmlns"), kKMLNS) + QStringLiteral(">\n");
    stream << QStringLiteral("\t<Document>\n");
    stream << getKMLName();
    const QString host = PublisherSetting(QStringLiteral("IconHost"), sKMLIconHost);
    // Only the host can be replaced by a setting; the scheme and the path to the icon are fixed.
    // Both waypoint styles below use this one address.
    const QString icon = QStringLiteral("http://") + EscapeXml(host) + kIconPath;
    // The ids are a contract with WriteKMLFolders: its placemarks name #waypoint and its line
    // names #routeStyle. The style map switches a waypoint between the normal style and the
    // highlighted one, which differs only by its scale of 1.2.
    const QString lines[] = {
        QStringLiteral("\t\t<Style id=\"waypoint_n\">"),
        QStringLiteral("\t\t\t<IconStyle>"),
        QStringLiteral("\t\t\t\t<Icon>"),
        QStringLiteral("\t\t\t\t\t<href>") + icon + QStringLiteral("</href>"),
        QStringLiteral("\t\t\t\t</Icon>"),
        QStringLiteral("\t\t\t</IconStyle>"),
        QStringLiteral("\t\t</Style>"),
        QStringLiteral("\t\t<Style id=\"waypoint_h\">"),
        QStringLiteral("\t\t\t<IconStyle>"),
        QStringLiteral("\t\t\t\t<scale>1.2</scale>"),
        QStringLiteral("\t\t\t\t<Icon>"),
        QStringLiteral("\t\t\t\t\t<href>") + icon + QStringLiteral("</href>"),
        QStringLiteral("\t\t\t\t</Icon>"),
        QStringLiteral("\t\t\t</IconStyle>"),
        QStringLiteral("\t\t</Style>"),
        QStringLiteral("\t\t<StyleMap id=\"waypoint\">"),
        QStringLiteral("\t\t\t<Pair>"),
        QStringLiteral("\t\t\t\t<key>normal</key>"),
        QStringLiteral("\t\t\t\t<styleUrl>#waypoint_n</styleUrl>"),
        QStringLiteral("\t\t\t</Pair>"),
        QStringLiteral("\t\t\t<Pair>"),
        QStringLiteral("\t\t\t\t<key>highlight</key>"),
        QStringLiteral("\t\t\t\t<styleUrl>#waypoint_h</styleUrl>"),
        QStringLiteral("\t\t\t</Pair>"),
        QStringLiteral("\t\t</StyleMap>"),
        QStringLiteral("\t\t<Style id=\"routeStyle\">"),
        QStringLiteral("\t\t\t<LineStyle>"),
        QStringLiteral("\t\t\t\t<color>64eeee17</color>"),
        QStringLiteral("\t\t\t\t<width>6</width>"),
        QStringLiteral("\t\t\t</LineStyle>"),
        QStringLiteral("\t\t</Style>"),
    };
    // Each line is sent with its break as one piece, so a list stream receives one entry per line
    // and not one for the whole block.
    for (const QString& line : lines)
        stream << line + QStringLiteral("\n");
}

template <typename Stream>
void ZDataExport::WriteKMLTail(Stream& stream)
{
    stream << QStringLiteral("\t</Document>\n</kml>\n");
}

// Must run before coordinates are read, since it both finds the inputs and sets the digits of
// their text. The new format stays on the bundle afterwards.
bool ZDataExport::PrepareGPSInputs(ZData::IDataBundlenD* bundle, int precision, int& time, int& latitude,
                                   int& longitude, int& altitude)
{
    IdentifyGPSInputs(bundle, time, latitude, longitude, altitude);
    // Latitude and longitude are required, altitude and time are not. The return comes before a
    // formatter has been changed.
    if (latitude < 0 || longitude < 0)
        return false;
    SetBundleInputPrecision(bundle, latitude, precision);
    SetBundleInputPrecision(bundle, longitude, precision);
    SetBundleInputPrecision(bundle, altitude, precision);
    return true;
}

// Writes the track of one bundle and returns false, with nothing written, if it has no position
// inputs. The other bundles are needed only for the alignment.
template <typename Stream>
bool ZDataExport::WriteGPXTrack(Stream& stream, ZData::IDataBundlenD* bundle, BundleList& bundles,
                                unsigned int rowLimit)
{
    int time = -1;
    int latitude = -1;
    int longitude = -1;
    int altitude = -1;
    if (!PrepareGPSInputs(bundle, kGPXPrecision, time, latitude, longitude, altitude))
        return false;
    // The list delimiter plus a line break: a semicolon where the application uses a decimal
    // comma, otherwise a comma.
    QString separator = GetDelimiterString(GPX) + QStringLiteral("\n");
    stream << QStringLiteral("\t<trk>\r");
    stream << QStringLiteral("\t<name>%1</name>\n").arg(EscapeXml(GetRunName(bundle, latitude)));
    stream << QStringLiteral("\t<trkseg>\n");
    // The whole list is aligned, not just this bundle, and the row count is taken only after that.
    AlignAllBundles(bundles, rowLimit, false);
    const unsigned int rows = std::min(GetMaxCount(bundle), rowLimit);
    int point = 0;
    for (unsigned int row = 0; row < rows; ++row) {
        const QString lat = CoordinateText(bundle, latitude, int(row));
        const QString lon = CoordinateText(bundle, longitude, int(row));
        // A point needs both coordinates. Skipping happens before the counter moves, so the
        // numbers have no gaps: if row 1 of rows 0 to 2 is empty, the other two become points 1
        // and 2.
        if (lat.isEmpty() || lon.isEmpty())
            continue;
        ++point;
        stream << QStringLiteral("\t<trkpt lat= \"%1\" lon=\"%2\">\n").arg(lat, lon);
        stream << QStringLiteral("\t\t<name>%1</name>\n").arg(EscapeXml(sTagPointNumFormat.arg(point)));
        stream << QStringLiteral("\t\t<desc>\n");
        ExportFormattedBundleDataAtIndex(stream, bundle, int(row), separator, false);
        stream << QStringLiteral("\n\t\t</desc>\n");
        stream << QStringLiteral("\t</trkpt>\n");
    }
    stream << QStringLiteral("\t</trkseg>\n");
    stream << QStringLiteral("\t</trk>\n");
    return true;
}

// Writes two folders in one pass over the rows: the placemarks go to the stream at once, while the
// route collects in a string. As with the GPX track, a bundle without position inputs writes
// nothing and returns false.
template <typename Stream>
bool ZDataExport::WriteKMLFolders(Stream& stream, ZData::IDataBundlenD* bundle, BundleList& bundles)
{
    int time = -1;
    int latitude = -1;
    int longitude = -1;
    int altitude = -1;
    if (!PrepareGPSInputs(bundle, kKMLPrecision, time, latitude, longitude, altitude))
        return false;
    // GetDelimiterString has no delimiter for KML and returns an empty text, so the separator is
    // the line break alone.
    QString separator = GetDelimiterString(KML) + QStringLiteral("\n");

    // The run's clock reading is local time: the instants are written in UTC.
    ZData::IDataInfo* info = bundle->GetInputDataInfo(unsigned(latitude));
    QDateTime start;
    // Without a valid start time the points count from the epoch, which keeps their spacing
    // although the absolute time is unknown.
    if (info && info->GetStartTime().IsValid())
        start = QDateTime::fromMSecsSinceEpoch(info->GetStartTime().ToMSecsSinceEpoch(), Qt::UTC);
    else
        start = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Escaped once here and used in both folder names; escaping it again there would spoil the
    // entities.
    const QString runName = EscapeXml(GetRunName(bundle, latitude));

    stream << QStringLiteral("\t\t<Folder>\n");
    stream << QStringLiteral("\t\t\t<name>%1, %2</name>\n").arg(EscapeXml(sKMLFolderName), runName);
    // The route repeats the coordinates of the placemarks but has to follow their folder. Building
    // it aside avoids a second pass, at the price of holding the whole line in memory.
    QString route = QStringLiteral("\t\t<Folder>\n");
    route += QStringLiteral("\t\t\t<name>%1, %2</name>\n\t\t\t<Placemark>\n\t\t\t\t<name>%3</name>\n"
                            "\t\t\t\t<styleUrl>#routeStyle</styleUrl>\n\t\t\t\t<LineString>\n"
                            "\t\t\t\t<tessellate>1</tessellate>\n\t\t\t\t\t<coordinates>")
                 .arg(EscapeXml(sKMLRouteName), runName, EscapeXml(sKMLPathName));
    // KML takes all rows, so no limit is passed here.
    AlignAllBundles(bundles, kNoRowLimit, false);
    const unsigned int rows = GetMaxCount(bundle);
    int placemark = 0;
    for (unsigned int row = 0; row < rows; ++row) {
        const QString lat = CoordinateText(bundle, latitude, int(row));
        const QString lon = CoordinateText(bundle, longitude, int(row));
        // Skips the row for both folders together, so the route runs through exactly the points
        // that have a placemark.
        if (lat.isEmpty() || lon.isEmpty())
            continue;
        const QString alt = CoordinateText(bundle, altitude, int(row));
        const QString when = KMLPointTime(bundle, time, int(row), start);
        stream << QStringLiteral("\t\t\t<Placemark>\n\t\t\t\t<name>%1</name>\n\t\t\t\t<styleUrl>#waypoint</styleUrl>\n"
                                 "\t\t\t\t<TimeStamp>\n\t\t\t\t\t<when>%2</when>\n\t\t\t\t</TimeStamp>\n")
                      .arg(EscapeXml(sTagPointNumFormat.arg(placemark + 2)), when);
        stream << QStringLiteral("\t\t\t\t<description>\n");
        ExportFormattedBundleDataAtIndex(stream, bundle, int(row), separator, false);
        stream << QStringLiteral("\n\n\t\t\t\t</description>\n");
        // KML wants longitude first, the reverse of the order of the attributes in the GPX track.
        stream << QStringLiteral("\t\t\t\t<Point>\n\t\t\t\t\t<coordinates>%1,%2,%3</coordinates>\n\t\t\t\t</Point>\n")
                      .arg(lon, lat, alt);
        stream << QStringLiteral("\t\t\t</Placemark>\n");
        // The space at the end parts one triple from the next; inside a triple there must be none.
        route += QStringLiteral("%1,%2,%3 ").arg(lon, lat, alt);
        ++placemark;
    }
    stream << QStringLiteral("\t\t</Folder>\n");
    route += QStringLiteral("\n\t\t\t\t\t</coordinates>\n\t\t\t\t</LineString>\n\t\t\t</Placemark>\n");
    route += QStringLiteral("\t\t</Folder>\n");
    stream << route;
    return true;
}

// Writes the tracks only. It owns the bundles from GenerateBundles until they are released, and it
// returns true even if a bundle had no positions and added no track.
template <typename Stream>
bool ZDataExport::ExportAllTimeAlignedDataToGPXFile(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat,
                                                    ZData::ZAlignmentMode::Enum mode, unsigned int rowLimit)
{
    QList<ExperimentUID> ids;
    if (IdentifyAllDataMeasurements(ids) == 0)
        return false;
    BundleList bundles;
    if (GenerateBundles(ids, tokens, mode, bundles) == 0) {
        // The list is released on this path as well, so entries left in it by a call that counted
        // none are not kept.
        ReleaseBundleList(bundles, bundles.size());
        return false;
    }
    for (ZData::IDataBundlenD* bundle : bundles)
        WriteGPXTrack(stream, bundle, bundles, rowLimit);
    ReleaseBundleList(bundles, bundles.size());
    return true;
}

// Follows the same steps as the GPX export, but the row limit has no name and no effect: KML
// documents hold all rows.
template <typename Stream>
bool ZDataExport::ExportAllTimeAlignedDataToKMLFile(Stream& stream, const QList<ZDataToken>& tokens, ExportFormat,
                                                    ZData::ZAlignmentMode::Enum mode, unsigned int)
{
    QList<ExperimentUID> ids;
    if (IdentifyAllDataMeasurements(ids) == 0)
        return false;
    BundleList bundles;
    if (GenerateBundles(ids, tokens, mode, bundles) == 0) {
        ReleaseBundleList(bundles, bundles.size());
        return false;
    }
    for (ZData::IDataBundlenD* bundle : bundles)
        WriteKMLFolders(stream, bundle, bundles);
    ReleaseBundleList(bundles, bundles.size());
    return true;
}

// The templates are defined in this source file, so other sources can link only to the stream
// types instantiated here. A method added to the GPS writers needs its line in this list if it is
// called from elsewhere.
#define OSTRANA_EXPORT_GPS_WRITERS(Stream)                                                                        \
    template void ZDataExport::ExportFormattedBundleDataAtIndex(Stream&, ZData::IDataBundlenD*, int, QString&, bool); \
    template void ZDataExport::WriteGPXHead(Stream&);                                                             \
    template void ZDataExport::WriteGPXTail(Stream&);                                                             \
    template void ZDataExport::WriteKMLHead(Stream&);                                                             \
    template void ZDataExport::WriteKMLTail(Stream&);                                                             \
    template bool ZDataExport::WriteGPXTrack(Stream&, ZData::IDataBundlenD*, BundleList&, unsigned int);          \
    template bool ZDataExport::WriteKMLFolders(Stream&, ZData::IDataBundlenD*, BundleList&);                      \
    template bool ZDataExport::ExportAllTimeAlignedDataToGPXFile(Stream&, const QList<ZDataToken>&, ExportFormat, \
                                                                 ZData::ZAlignmentMode::Enum, unsigned int);      \
    template bool ZDataExport::ExportAllTimeAlignedDataToKMLFile(Stream&, const QList<ZDataToken>&, ExportFormat, \
                                                                 ZData::ZAlignmentMode::Enum, unsigned int);

OSTRANA_EXPORT_GPS_WRITERS(QTextStream)
OSTRANA_EXPORT_GPS_WRITERS(ListStream)
