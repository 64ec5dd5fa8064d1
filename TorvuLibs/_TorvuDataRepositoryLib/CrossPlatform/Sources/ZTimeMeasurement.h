/*
 * Declares the independent measurement that serves as a time or date-time axis, either as a master
 * or as a proxy tied to one master and one bundle. Its type answers are constants: numeric data in
 * numeric storage, time as the independent variable, and no custom, generic or base unit. The
 * On... handlers share the source-and-arguments shape of the repository's events, and
 * ConnectToMaster turns the mirrored ones on or off as one group. The default names are static, so
 * masters and proxies of both flavours read the same texts.
 */
#pragma once

#include "Sources/ZIndependentMeasurement.h"
#include "Symbols/ZDataSymbol.h"

#include <QMap>

// The time axis, in two flavours: time and date-time. The repository owns one
// master of each; bundles that plot against time get proxies of them. Every
// time measurement holds the automatic data set (ZData::AutoSetID, group
// number 4294967294).
class ZTimeMeasurement
    : public ZIndependentMeasurementInterfaceOf<ZIndependentMeasurement, ZData::IIndependentMeasurement>
{
public:
    // This is 2^32 - 2, one below the largest quint32. Keep group numbers unsigned: held in a
    // signed 32-bit int the value would read as -2.
    static constexpr quint32 kAutoSetNumber = 4294967294u;

    // A master.
    ZTimeMeasurement(const ExperimentUID& id, bool dateTime);
    // A proxy of master for bundle.
    ZTimeMeasurement(const ExperimentUID& id, bool dateTime, ZTimeMeasurement* master, ZDataBundle* bundle);
    ~ZTimeMeasurement() override;

    ZData::DataSourceType::Enum GetDataSourceType() const override { return ZData::DataSourceType::TimeMeasurement; }
    int GetSourceFamily() const override { return 1; }
    ZData::DataType::Enum GetDataType() const override { return ZData::DataType::Numeric; }
    ZData::BufferStorageType::Enum GetBufferStorageType() const override { return ZData::BufferStorageType::Numeric; }
    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override
    {
        return ZData::IndependentVariableType::Time;
    }
    // The accuracy as an axis is the measurement's own default accuracy, so a change to
    // GetDefaultAccuracy changes both answers.
    double GetIndependentVariableDefaultAccuracy() const override { return GetDefaultAccuracy(); }
    // The range comes back through the two references and the return value carries the error, so
    // check it before using either value.
    ZData::DataError::Enum GetDefaultDataRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    bool CanSetCustomUnit() const override { return false; }
    bool CanSetGenericType() const override { return false; }
    bool CanSetBaseUnit() const override { return false; }
    bool DataSetsTrackRuns() const override { return true; }
    bool IsComputedSource() const override { return false; }

    void ResetDefaults() override;
    void ResumeCollectingData(const ExperimentUID& id, ZData::RecordingMode::Enum mode) override;
    void SetNumberFormatter(ZNumberFormatter& formatter) override;
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;
    // The automatic set is never announced.
    void RaiseDataSetAddedEvent(ZData::ZDataSetAddedEventArgs& args) override;

    void AboutToAddAssociation(ZDataAssociation& association) override;
    void AssociationRemoved(ZDataAssociation& association, bool destroying) override;
    void CreatedNewDataSet(ZDataSet& set, unsigned int number) override;

    // A proxy without inputs follows its master.
    void CheckAddMasterTimeAssociation();
    void DisconnectFromMasterTime();

    void OnDataSourceNameChanged(ZData::IDataSource& source, ZData::ZNameChangedEventArgs& args);
    void OnDataSourceDeleted(ZData::IDataSource& source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnDefaultUnitChanged(ZData::IDataSource& source, ZData::ZUnitChangedEventArgs& args);
    void OnDefaultNumberFormatterChanged(ZData::IDataSource& source, ZData::ZNumberFormatterChangedEventArgs& args);
    void OnNamingConventionChanged(ZData::IDataSource& source, ZData::ZNamingConventionEventArgs& args);
    void OnMeasurementShowUnitsChanged(ZData::IDataSource& source, ZData::ZMeasurementShowUnitsArgs& args);

    static void InitializeTimeEnvironment() {}
    // These setters only store a static text. They raise no event, so a measurement that has
    // already taken its name hears nothing of the change from here.
    static void SetAutoTimeName(const QString& name) { sAutoSetName = name; }
    static void SetDefaultLongName(QString name) { sDefaultLongName = name; }
    static void SetDefaultShortName(QString name) { sDefaultShortName = name; }
    static void SetDefaultMeasurementName(QString name) { sDefaultMeasurementName = name; }
    static void SetDefaultGenericName(QString name) { sDefaultGenericName = name; }
    static void SetDefaultSymbolName(QString name) { sDefaultSymbolName = name; }

    static QString sAutoSetName;
    static QString sDefaultLongName;
    static QString sDefaultShortName;
    static QString sDefaultMeasurementName;
    static QString sDefaultGenericName;
    static QString sDefaultSymbolName;

private:
    void CommonConstruction();
    // The names the master takes from the hardware texts.
    void SetMasterNames();
    // Subscribes (or unsubscribes) the master's events that a proxy mirrors.
    void ConnectToMaster(bool subscribe);
    bool IsBoundToMaster(const ZDataAssociation& association) const;

    // Both constructors take this flag, so the caller of the proxy constructor passes it beside
    // the master pointer.
    bool mDateTime;
    // The symbols are held by value under an unsigned number, and QMap walks them in ascending
    // order of that number.
    QMap<unsigned int, ZDataSymbol> mStoredSymbols;
};
