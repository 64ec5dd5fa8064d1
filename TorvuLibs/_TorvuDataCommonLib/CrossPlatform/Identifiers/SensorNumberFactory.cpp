/*
 * Hands out the smallest free positive number for a sensor base name. Two shared static records
 * back this: a map from base name to its numbers, and a flat list of full names. GetNextNumber and
 * DeleteNumber change both, while AddSensorName and RemoveSensorName change only the list. Save
 * and Open exchange the map with XML, one element per base name with a child per number.
 */
#include "Identifiers/SensorNumberFactory.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

const QString SensorNumberFactory::SensorTagName = QStringLiteral("SensorName");
const QString SensorNumberFactory::NameAttribute = QStringLiteral("value");
const QString SensorNumberFactory::NameID = QStringLiteral("sensor");
const QString SensorNumberFactory::IndexAttribute = QStringLiteral("index");

// Numbers in use by base name; a list may be out of order until FindFreeNumber sorts it.
QMap<QString, QList<int>> SensorNumberFactory::mSensorMap;
QStringList SensorNumberFactory::mSensorNameList;
SensorNumberFactory* SensorNumberFactory::sInstance = nullptr;

// Deletes the singleton at program exit.
struct SensorNumberFactoryCleanup
{
    // Has to be a friend of the factory, whose destructor is private.
    ~SensorNumberFactoryCleanup()
    {
        delete SensorNumberFactory::sInstance;
        SensorNumberFactory::sInstance = nullptr;
    }
};
static SensorNumberFactoryCleanup sSensorNumberFactoryCleanup;

SensorNumberFactory* SensorNumberFactory::Instance()
{
    if (!sInstance)
        sInstance = new SensorNumberFactory();
    return sInstance;
}

// The first sensor keeps the bare base name: ("Force", 1) gives "Force" and ("Force", 2) gives
// "Force 2".
QString SensorNumberFactory::FullName(const QString& base, int number)
{
    if (number == 1)
        return base;
    return QStringLiteral("%1 %2").arg(base).arg(number);
}

// Offered with SensorNumberFactory's interface; only the tests ask for it.
int SensorNumberFactory::GetNextNumber(const QString& name)
{
    const QString base = name.trimmed();
    int number = 1;
    // operator[] adds an empty list for a new base name, which then takes number 1 without a
    // search.
    QList<int>& numbers = mSensorMap[base];
    if (!numbers.isEmpty())
        number = FindFreeNumber(base);
    mSensorMap[base].append(number);
    mSensorNameList.append(FullName(base, number));
    return number;
}

// Finds the number without reserving it; GetNextNumber does the registering. The name is used as
// given, so it must already be trimmed to match the map's keys.
int SensorNumberFactory::FindFreeNumber(const QString& name)
{
    QList<int>& numbers = mSensorMap[name];
    // Once sorted, a list without gaps holds i + 1 at index i, so the first mismatch is the lowest
    // gap: {3, 1} becomes {1, 3}, index 1 holds 3, and 2 is returned. {1, 2} has no gap and gives
    // 3.
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < numbers.size(); ++i) {
        if (numbers.at(i) != i + 1)
            return i + 1;
    }
    return numbers.size() + 1;
}

bool SensorNumberFactory::SensorNameUsed(const QString& name) const
{
    return mSensorNameList.contains(name);
}

// Offered with SensorNumberFactory's interface; only the tests ask for it.
void SensorNumberFactory::AddSensorName(const QString& name)
{
    if (!mSensorNameList.contains(name))
        mSensorNameList.append(name);
}

// Offered with SensorNumberFactory's interface; only the tests ask for it.
void SensorNumberFactory::RemoveSensorName(const QString& name)
{
    mSensorNameList.removeOne(name);
}

// Offered with SensorNumberFactory's interface; only the tests ask for it.
bool SensorNumberFactory::DeleteNumber(const QString& name, int number)
{
    auto it = mSensorMap.find(name);
    if (it == mSensorMap.end())
        return false;
    // 0 is taken as 1, the number whose full name is the bare base name.
    if (number == 0)
        number = 1;
    if (!it->removeOne(number))
        return false;
    // The number has already left the map here, even when the name is not listed and the result is
    // false.
    return mSensorNameList.removeOne(FullName(name, number));
}

// Offered with SensorNumberFactory's interface; only the tests ask for it.
void SensorNumberFactory::Reset()
{
    mSensorMap.clear();
    mSensorNameList.clear();
}

void SensorNumberFactory::Save(QDomElement& parent)
{
    QDomDocument doc = parent.ownerDocument();
    for (auto it = mSensorMap.cbegin(); it != mSensorMap.cend(); ++it) {
        // A base name whose sensors are all gone has nothing to restore.
        if (it->isEmpty())
            continue;
        QDomElement nameElement = doc.createElement(SensorTagName);
        nameElement.setAttribute(NameAttribute, it.key());
        for (int number : *it) {
            QDomElement sensor = doc.createElement(NameID);
            sensor.setAttribute(IndexAttribute, QString::number(number));
            nameElement.appendChild(sensor);
        }
        parent.appendChild(nameElement);
    }
}

void SensorNumberFactory::Open(QDomElement& parent)
{
    mSensorMap.clear();
    for (QDomElement nameElement = parent.firstChildElement(); !nameElement.isNull();
         nameElement = nameElement.nextSiblingElement(SensorTagName)) {
        const QString base = nameElement.attribute(NameAttribute);
        QList<int> numbers;
        for (QDomElement sensor = nameElement.firstChildElement(); !sensor.isNull();
             sensor = sensor.nextSiblingElement(NameID)) {
            numbers.append(sensor.attribute(IndexAttribute).toInt());
        }
        // insert() replaces an existing entry, so if a base name occurs twice the later element's
        // numbers win.
        mSensorMap.insert(base, numbers);
    }
}
