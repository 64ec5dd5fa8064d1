// Binary datasheets read from sensors turned into catalogue-shaped elements,
// and the developer conversions between ".sds" files and the catalogue.
#include "Catalogue/DatasheetManager.h"

#include "Catalogue/CatalogueReading.h"
#include "Catalogue/HWResourceLock.h"
#include "Datasheets/DataSheet.h"
#include "System/ZFileSave.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "Threads/ZMutex.h"

using namespace CatalogueReading;

namespace {

// Pairs a unit text as a sensor's datasheet spells it with the tag the catalogue uses for it.
// UnitTagOfText compares its input with both members.
struct UnitRow
{
    QString text;
    // Read as UTF-8 by the lookup, because the tag for newtons per square metre holds a
    // superscript two, which is outside ASCII.
    const char* tag;
};

// Row order matters, since the lookup takes the first row that fits. The replacement character
// followed by "C" therefore yields "DegC", and the later rows with the same text are reached
// through their own tags, "MicroC" and "uC". A new row whose text already matches an earlier one,
// ignoring case, has no effect for that text.
const QList<UnitRow>& UnitTextTable()
{
    // U+FFFD is Unicode's replacement character, which decoders put in place of bytes they cannot
    // decode. Rows built on it match unit texts whose special sign was lost that way.
    const QString r = QString(QChar(0xFFFD));
    static const QList<UnitRow> rows = {
        {QString(), "Unitless"},          {"A", "A"},                     {"Beats/Min", "BeatsPerMin"},
        {"bpm", "BeatsPerMin"},            {"Breath/Min", "BreathPerMin"}, {"C", "C"},
        {"Counts/Sample", "CountsPerSample"}, {r, "Deg"},                 {r + "C", "DegC"},
        {r + "F", "DegF"},                 {"Deg C", "DegC"},              {"Deg F", "DegF"},
        {"F", "F"},                        {"Hz", "Hz"},                   {"J", "J"},
        {"J*s", "Js"},                     {"K", "K"},                     {"liters", "L"},
        {"liters/sec", "Lps"},             {r + "C", "MicroC"},            {"N", "N"},
        {"NTU", "NTU"},                    {"Nm", "Nm"},                   {"N/m^2", "Nm2"},
        {QString::fromUtf8("N/m\xC2\xB2"), "Nm\xC2\xB2"},                 {"% max", "Percentmax"},
        {"% of scale max", "Percentofscalemax"}, {"V", "V"},               {"Volts", "V"},
        {"W", "W"},                        {"Ws", "Ws"},                   {"atm", "atm"},
        {"cfm", "cfm"},                    {"cm", "cm"},                   {"counts", "counts"},
        {"dBA", "dBA"},                    {"dBC", "dBC"},                 {"days", "days"},
        {"deg", "deg"},                    {"deg/s", "degps"},             {"deg/s/s", "degps2"},
        {"deg/s^2", "degps2"},             {"drops", "drops"},             {"eV", "eV"},
        {"eV*s", "eVs"},                   {"feet", "feet"},               {"ft/s", "fps"},
        {"ft", "ft"},                      {"cubic feet", "ft3"},          {"ft^3", "ft3"},
        {"gauss", "gauss"},                {"g/m^3", "gpm3"},              {"g", "grav"},
        {"hPa", "hPa"},                    {"hr", "hours"},                {"in", "in"},
        {"in Hg", "inHg"},                 {"kPa", "kPa"},                 {"kWh", "kWh"},
        {"kg", "kg"},                      {"knots", "knots"},             {"km/hr", "kph"},
        {"k/hr", "kph"},                   {"lb", "lbs"},                  {"lux", "lux"},
        {"m", "m"},                        {"mA", "mA"},                   {"mBar", "mBar"},
        {"mF", "mF"},                      {"mL", "mL"},                   {"mV", "mV"},
        {"mg/L", "mgpL"},                  {"mil", "mil"},                 {"mils", "mil"},
        {"min", "minutes"},                {"mm", "mm"},                   {"mmHg", "mmHg"},
        {"mm Hg", "mmHg"},                 {"mph", "mph"},                 {"m/s", "mps"},
        {"ms", "ms"},                      {"m/s/s", "ms2"},               {"m/s^2", "ms2"},
        {"mT", "mtesla"},                  {"nC", "nC"},                   {"nF", "nF"},
        {"o.d.", "od"},                    {"pF", "pF"},                   {"%", "percent"},
        {"pounds", "lbs"},                 {"ppm", "ppm"},                 {"ppt", "ppt"},
        {"psi", "psi"},                    {"Pulses", "pulses"},           {"rad", "rad"},
        {"rad/s", "radps"},                {"rad/s/s", "radps2"},          {"rad/s^2", "radps2"},
        {"respirations/min", "respirationsmin"}, {"s", "s"},               {"T", "tesla"},
        {"torr", "torr"},                  {r + "C", "uC"},                {r + "F", "uF"},
        {r + "S/cm", "uSpcm"},             {r + "W/m^2", "uWpm2"},         {"us", "us"},
        {"W/m^2", "wpm2"},
    };
    return rows;
}

// Walks the table from the top and ignores case. "Volts" gives "V" through the text column, while
// "beatspermin" gives "BeatsPerMin" through the tag column, so a value that is already a tag comes
// back in the table's spelling. An empty text matches the first row and gives "Unitless".
QString UnitTagOfText(const QString& units)
{
    for (const UnitRow& row : UnitTextTable()) {
        const QString tag = QString::fromUtf8(row.tag);
        if (units.compare(row.text, Qt::CaseInsensitive) == 0 || units.compare(tag, Qt::CaseInsensitive) == 0)
            return tag;
    }
    return QStringLiteral("?? ") + units + QStringLiteral(" ??");
}

} // namespace

// Rounds to five decimals and then treats a last pair of digits "99" or "01" as leftover rounding
// error: "2.99999" becomes 3 and "2.50001" becomes 2.5. Other numbers come back rounded to five
// decimals, so "0.1234567" gives 0.12346. Text that is not a number, or is empty, gives 0.
double AdjustFixedRoundingError(QString text)
{
    const double value = text.toDouble();
    const QString fiveDecimals = QString::asprintf("%.05f", value);
    const bool negative = fiveDecimals.startsWith(QLatin1Char('-'));
    const double five = fiveDecimals.toDouble();
    double adjusted = five;
    // The step for "99" goes away from zero and the step for "01" towards it, which is why the
    // sign is needed: -2.99999 must go down to -3, not up.
    if (fiveDecimals.endsWith(QLatin1String("99")))
        adjusted = negative ? five - 0.00001 : five + 0.00001;
    else if (fiveDecimals.endsWith(QLatin1String("01")))
        adjusted = negative ? five + 0.00001 : five - 0.00001;
    else
        return five;
    // Adding 0.00001 in binary can leave a tiny residue, so the sum is printed with six decimals
    // and read back to get the double nearest to the short decimal.
    return QString::asprintf("%f", adjusted).toDouble();
}

// Builds a tag from letters and digits, dropping spaces and punctuation and spelling out "%" and
// seven Greek letters: "% O2 (air)" becomes "percentO2air". Names that differ just in dropped
// characters share a tag, and a name made up of nothing else gives an empty one.
QString DatasheetManager::MakeTagFromName(const QString& name)
{
    if (name == QLatin1String("pH"))
        return name;
    QString tag;
    for (QChar c : name) {
        // Here "continue" moves the for loop on to the next character, so a spelled-out symbol
        // never reaches the letter test below and is not added a second time.
        switch (c.unicode()) {
        case '%': tag += QStringLiteral("percent"); continue;
        case 0x0394: tag += QStringLiteral("deltaU"); continue;
        case 0x03A9: tag += QStringLiteral("omegaU"); continue;
        case 0x03B1: tag += QStringLiteral("alphaL"); continue;
        case 0x03B8: tag += QStringLiteral("thetaL"); continue;
        case 0x03BB: tag += QStringLiteral("lamdaL"); continue;
        case 0x03C3: tag += QStringLiteral("sigmaL"); continue;
        case 0x03C9: tag += QStringLiteral("omegaL"); continue;
        default: break;
        }
        const ushort u = c.unicode();
        const bool ascii = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        // Letters and numbers beyond ASCII, such as an accented vowel or a superscript two, stay
        // in the tag as they are.
        if (ascii || (u > 0x7F && c.isLetterOrNumber()))
            tag += c;
    }
    return tag;
}

// Parses the bytes into a DataSheet, lets that fill the sensor element, then rewrites the element
// in place: display names become tags, unit texts become unit tags, zero flags disappear and
// numbers are tidied. If parsing fails, the sensor element has not been touched.
bool DatasheetManager::ImportRawDS(const QString& fileName, const QByteArray& image, QDomElement& sensor)
{
    DataSheet sheet;
    if (!sheet.Load(image)) {
        qDebug() << "***** Failed to parse raw datasheet data ***";
        return false;
    }
    if (!sheet.Save(sensor)) {
        qDebug() << "***** Failed to save datasheet to DOM ***";
        return false;
    }
    // Keeps the bare file name without its directory, because BuildSdsFilesFromXmlFile joins it to
    // an output folder and passes over sensors where it is empty.
    sensor.setAttribute(QStringLiteral("FileName"), fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName());
    // Must run before "Name" is removed below, as the tag is derived from it.
    sensor.setAttribute(QStringLiteral("Tag"), MakeTagFromName(sensor.attribute(QStringLiteral("Name"))));
    sensor.setAttribute(QStringLiteral("IconID"), 0);
    sensor.removeAttribute(QStringLiteral("Name"));

    // The sensor-level flag follows the measurements' own "ZeroOnRead".
    bool anyZeroOnRead = false;
    // Names already given to a public measurement. With three non-internal measurements called
    // "Temperature", the first becomes visible and the other two are marked "InternalUnit". An
    // internal measurement is not recorded, so it does not use up its name.
    QStringList seenNames;
    for (QDomElement m = sensor.firstChildElement(QStringLiteral("Measurement")); !m.isNull();
         m = m.nextSiblingElement(QStringLiteral("Measurement"))) {
        const QString name = m.attribute(QStringLiteral("Name"));
        const QString shortName = m.attribute(QStringLiteral("ShortName"));
        const bool internal = IntAttribute(m, QStringLiteral("Internal")) != 0;
        bool isPublic = false;
        if (!internal) {
            if (!seenNames.contains(name)) {
                m.setAttribute(QStringLiteral("Visible"), 1);
                seenNames.append(name);
                isPublic = true;
            } else {
                m.setAttribute(QStringLiteral("InternalUnit"), 1);
            }
        }
        m.setAttribute(QStringLiteral("NameTag"), MakeTagFromName(name));
        // The short name gets a tag of its own just when it adds something to the full name.
        if (isPublic) {
            if (!shortName.isEmpty() && shortName != name)
                m.setAttribute(QStringLiteral("ShortNameTag"), MakeTagFromName(shortName));
            m.setAttribute(QStringLiteral("SymbolTag"), QString());
        }
        m.removeAttribute(QStringLiteral("Name"));
        m.removeAttribute(QStringLiteral("ShortName"));
        if (IntAttribute(m, QStringLiteral("ZeroOnRead")) != 0)
            anyZeroOnRead = true;
        // Absence stands for zero in the catalogue element, so a flag written as 0 is dropped and
        // one that is set stays.
        for (const char* flag : {"Visible", "VisibleSds", "Internal", "InternalUnit", "RovantDisplay", "RovantDefault",
                                 "OffsetZero", "ZeroOnRead"}) {
            const QString attribute = QLatin1String(flag);
            if (m.hasAttribute(attribute) && IntAttribute(m, attribute) == 0)
                m.removeAttribute(attribute);
        }
        if (!isPublic || m.attribute(QStringLiteral("Display")) == QLatin1String("None"))
            m.removeAttribute(QStringLiteral("Display"));
        // A missing value reads as an empty text and is converted to 0, so after this loop the
        // five attributes exist on the measurement in any case.
        for (const char* real : {"Accuracy", "Minimum", "Maximum", "TypicalMin", "TypicalMax"}) {
            const QString attribute = QLatin1String(real);
            m.setAttribute(attribute, AdjustFixedRoundingError(m.attribute(attribute)));
        }
        // Params is a comma-separated list of numbers, each adjusted and then written with at most
        // six significant digits: "0.29999,2" becomes "0.3,2". Empty entries are dropped, and a
        // list without entries leaves the attribute as it was.
        QStringList params;
        for (const QString& part : m.attribute(QStringLiteral("Params")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            params.append(QString::asprintf("%g", AdjustFixedRoundingError(part)));
        if (!params.isEmpty())
            m.setAttribute(QStringLiteral("Params"), params.join(QLatin1Char(',')));
        // "Units" has to be read before it is removed. A measurement without it gets "Unitless".
        m.setAttribute(QStringLiteral("UnitType"), UnitTagOfText(m.attribute(QStringLiteral("Units"))));
        m.removeAttribute(QStringLiteral("Units"));
    }
    if (anyZeroOnRead)
        sensor.setAttribute(QStringLiteral("ZeroOnRead"), 1);
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::ConvertSdsToXml(const QString& path)
{
    QDomDocument document;
    // The document owns the nodes and must outlive their use below. With the sensor as root, its
    // path is "/Sensor", which is what the ordered writer matches to choose the attribute order.
    QDomElement sensor = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(sensor);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("Failed to open .sds file '%1'").arg(path);
        return false;
    }
    if (!ImportRawDS(path, file.readAll(), sensor)) {
        qDebug().noquote() << QStringLiteral("Failed to convert .sds file '%1'").arg(path);
        return false;
    }
    // The output sits beside the input with the suffix appended: "a.sds" gives "a.sds.xml". The
    // result returned afterwards speaks for the import, not for this write.
    SaveAttrOrderedDatasheet(path + QStringLiteral(".xml"), sensor);
    return true;
}

// Lets the tests send the imported datasheets to a folder of their own; the product writes to the default.
void DatasheetManager::SetSdsOutputFolder(const QString& folder)
{
    // BuildSdsFilesFromXmlFile reads the folder under the same lock. An empty folder brings the
    // default back.
    ZMutexLocker locker(&HWResourceLock());
    mSdsOutputFolder = folder;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::BuildSdsFilesFromXmlFile()
{
    ZMutexLocker locker(&HWResourceLock());
    const QString folder = mSdsOutputFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/sds") : mSdsOutputFolder;
    qDebug("Building datasheets in %s", qUtf8Printable(folder));
    // A "return" in this callback ends the work on one sensor, so a sheet that cannot be built is
    // logged and the walk goes on to the next.
    ForEachChild(Section(QStringLiteral("Sensors")), QStringLiteral("Sensor"), [&](const QDomElement& element) {
        const QString fileName = element.attribute(QStringLiteral("FileName"));
        if (fileName.isEmpty())
            return;
        qDebug("Building datasheet file %s", qUtf8Printable(fileName));
        // The reverse of ImportRawDS: the overloads taking an element and a byte array swap
        // places, so the sheet is loaded from the catalogue and saved as bytes. A fresh object per
        // sensor keeps data from carrying over.
        DataSheet sheet;
        if (!sheet.Load(element)) {
            qDebug() << "***** Failed to parse XML datasheet ***";
            return;
        }
        QByteArray image;
        if (!sheet.Save(image)) {
            qDebug() << "***** Failed to create raw datasheet ***";
            return;
        }
        // The whole image replaces the older one, or the older one stays.
        if (!ZFileSave::WriteWhole(QDir(folder).filePath(fileName), image))
            qDebug() << "***** Failed to write raw datasheet file ***";
    });
    // True means the walk was finished; sheets that failed show up in the log alone.
    return true;
}

// Offered with DatasheetManager's interface; only the tests ask for it.
bool DatasheetManager::ExportRawDS(int, QByteArray&)
{
    return false;
}
