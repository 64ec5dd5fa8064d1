#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class QDomElement;

// Numbers sensors of the same model ("Force", "Force 2", ...) and keeps the
// list of full sensor names in use. All state is shared by the process.
class SensorNumberFactory
{
public:
    static SensorNumberFactory* Instance();

    // Registers and returns the smallest free number of the trimmed base name.
    int GetNextNumber(const QString& name);
    int FindFreeNumber(const QString& name);

    bool SensorNameUsed(const QString& name) const;
    void AddSensorName(const QString& name);
    void RemoveSensorName(const QString& name);

    // True only when the number was in use and its full name was registered.
    bool DeleteNumber(const QString& name, int number);

    void Reset();

    void Save(QDomElement& parent);
    void Open(QDomElement& parent);

    static const QString SensorTagName;
    static const QString NameAttribute;
    static const QString NameID;
    static const QString IndexAttribute;

    static QMap<QString, QList<int>> mSensorMap;
    static QStringList mSensorNameList;

private:
    SensorNumberFactory() = default;
    ~SensorNumberFactory() = default;
    friend struct SensorNumberFactoryCleanup;

    static QString FullName(const QString& base, int number);

    static SensorNumberFactory* sInstance;
};
