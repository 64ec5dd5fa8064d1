#pragma once

#include "ImportModel/DataSource.h"

#include "Colors/ZColor.h"
#include "Symbols/ZDataSymbol.h"

class IDataStorage;

namespace ImportHelper {

// One run's values of an imported measurement. The values lie in two storages
// made by the repository's own factories; their files stay on disk when the set
// is deleted, since the written "DataSet" element names them.
class DataMeasurement::DataSet
{
public:
    enum DataKind {
        SensorData = 0,
        UserEnteredData = 1,
        GroupedData = 2,
        NaturalIndependentData = 3,
        // No converter makes it; it takes kind 3's storage and variable type.
        ModelData = 4,
    };

    explicit DataSet(DataKind kind);
    DataSet(DataKind kind, double interval);
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    void AddDataValue(double x, double y);
    void AddDataValue(int row, const QString& text);
    void AddDataValue(int row, double y);
    // count floats taken as (x, y) pairs; an unpaired last float is not read.
    // Part of the operations this class offers; only the tests call it today.
    void AddDataValues(float* values, int count);
    int GetDataValueCount() const;
    void GetDataValueAtIndex(int index, double& x, double& y) const;
    // Part of the operations this class offers; only the tests call it today.
    void SetDataSetShape(ZColor color, unsigned short letter);

    // Part of the operations this class offers; only the tests call it today.
    bool IndependentCacheDataHasRegularInterval(unsigned int count) const;
    bool UseIntervalCacheForIndependentStorage();

    void WriteToDOM(QDomElement& measurementElement);
    void WriteAttributesToDOM(QDomElement& measurementElement);
    void WriteAttributesToDOMElement(QDomElement& measurementElement, QDomElement& target);

    // Read by the tests; the core never asks.
    IDataStorage* GetIndependentStorage() const { return mIndependentStorage; }
    IDataStorage* GetDependentStorage() const { return mDependentStorage; }

    QString mName;
    int mDataGroup = ZData::DataParameter::DataGroup::Run;
    int mIndependentVariableType = 1;
    int mDependentStorageType = 1;
    ExperimentUID mDataSetID;
    bool mReadOnly = false;
    ZDataSymbol mDataSymbol;
    unsigned int mDataGroupNumber = 1;
    bool mRunGroup = false;

private:
    void Initialize();
    void CreateBufferedStorage();
    void CreateIntervalBufferedStorage(double interval);
    static IDataStorage* CreateBuffer(int type);
    int WrittenDataGroup() const;

    IDataStorage* mIndependentStorage = nullptr;
    IDataStorage* mDependentStorage = nullptr;
    DataKind mDataKind;
};

} // namespace ImportHelper
