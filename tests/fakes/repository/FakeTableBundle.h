/*
 * Builds a table in memory for code that reads its input through a bundle. Each input is a column
 * that holds either numbers or texts and points to a data info, which in turn points to a
 * measurement, so names, units and kinds are reached by following that chain. A test creates the
 * infos and measurements, keeps them alive, links them and then adds columns. Reads tell a row
 * that does not exist, which is an error, from a row without a value, which succeeds and gives an
 * empty value.
 */
#pragma once

#include "FakeBundle.h"
#include "StubDataInfo.h"
#include "StubDataMeasurement.h"

#include "Formatting/ZDateTime.h"
#include "Sources/ISensorMeasurement.h"
#include "Values/ZStringValue.h"

#include <QList>
#include <QString>

#include <memory>
#include <algorithm>
#include <cmath>
#include <deque>

// A measurement with the names, unit, kinds and hardware a test gives it;
// its source type decides whether it counts as a sensor measurement.
class FakeTableMeasurement : public StubDataMeasurement<ZData::ISensorMeasurement>
{
public:
    QString GetLongName() const override { return mLongName; }
    QString GetShortName() const override { return mShortName; }
    QString GetQualifiedLongName() const override { return mQualifiedLongName; }
    bool GetShowDataSourceNameQualifier() const override { return mShowQualifier; }
    QString GetDefaultUnitString() const override { return mUnit; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override
    {
        // The kind is held as a plain int and cast here, so a test can also give numbers that have
        // no named enumerator.
        return ZData::GenericMeasurementType::Enum(mGenericType);
    }
    ZData::DataSourceType::Enum GetDataSourceType() const override { return mSourceType; }
    Zelka::ISensor* GetSensor() const override { return mSensor; }
    Zelka::IMeasurement* GetMeasurement() const override { return mHardware; }
    bool IsReadyToCollect() const override { return false; }
    bool IsISEMeasurement() const override { return false; }

    QString mLongName;
    QString mShortName;
    QString mQualifiedLongName;
    bool mShowQualifier = false;
    QString mUnit;
    int mGenericType = 0;
    // The default is not a sensor measurement, though the class implements ISensorMeasurement; a
    // test that wants one has to set this field.
    ZData::DataSourceType::Enum mSourceType = ZData::DataSourceType::UserEnteredDataMeasurement;
    Zelka::ISensor* mSensor = nullptr;
    Zelka::IMeasurement* mHardware = nullptr;
};

// A data set's name, measurement and start time.
class FakeTableDataInfo : public StubDataInfo
{
public:
    QString GetName() const override { return mName; }
    // The bundle's GetDataMeasurementAccess goes through this method, so an info without a
    // measurement makes that input report null.
    ZData::IDataMeasurement* GetContainingMeasurement() const override { return mMeasurement; }
    ZDateTime GetStartTime() const override { return mStart; }

    QString mName;
    ZData::IDataMeasurement* mMeasurement = nullptr;
    ZDateTime mStart;
};

// A bundle whose inputs are columns of values (an empty value is no value) or
// of texts, each with its data-set information, measurement, unit and number
// formatter; reads go to the columns, nothing is aligned.
class FakeTableBundle : public FakeBundle
{
public:
    struct Column
    {
        std::vector<ZDataValue> mValues;
        // Used instead of the values when not empty; an empty text is no value.
        QList<QString> mTexts;
        // Not owned, and may be null; the input then has no information and no measurement, but
        // its values can still be read.
        FakeTableDataInfo* mInfo = nullptr;
        ZNumberFormatter mFormatter;
        ZData::UnitType::Enum mUnit = ZData::UnitType::None;
    };

    // A column of numbers; NaN stands for no value.
    Column& AddColumn(FakeTableDataInfo* info, const std::vector<double>& values)
    {
        Column column;
        column.mInfo = info;
        // NaN becomes an empty value and keeps its row: 1, NaN, 3 makes a column of size 3 whose
        // middle row is empty.
        for (double v : values)
            column.mValues.push_back(std::isnan(v) ? ZDataValue() : ZDataValue(v));
        mColumns.push_back(column);
        // The reference is to the stored column and not to the local one, so the caller can go on
        // to set its unit or formatter.
        return mColumns.back();
    }
    Column& AddTextColumn(FakeTableDataInfo* info, const QList<QString>& texts)
    {
        Column column;
        column.mInfo = info;
        // An empty list leaves a column with neither texts nor values, which counts as a number
        // column of size 0.
        column.mTexts = texts;
        mColumns.push_back(column);
        return mColumns.back();
    }

    unsigned int GetNumberOfInputs() const override { return unsigned(mColumns.size()); }
    unsigned int GetDataSizeForInput(ZData::ZInputIndex input) const override
    {
        if (input >= mColumns.size())
            return 0;
        const Column& c = mColumns[input];
        // Texts decide the size as soon as there are any, even if the column has values too. The
        // cast gives both branches the same type.
        return unsigned(c.mTexts.isEmpty() ? c.mValues.size() : size_t(c.mTexts.size()));
    }
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int row,
                                            ZDataValue& value) const override
    {
        // Emptied first, so a failed read cannot leave the value of an earlier row behind.
        value.SetEmpty();
        // Checked against the numbers and not against GetDataSizeForInput: a column of 3 texts
        // reports size 3, yet reading row 0 as a number gives InvalidIndex.
        if (input >= mColumns.size() || row >= mColumns[input].mValues.size())
            return ZData::DataError::InvalidIndex;
        value = mColumns[input].mValues[row];
        return ZData::DataError::NoError;
    }
    ZData::DataError::Enum GetDataFromInput(ZData::ZInputIndex input, unsigned int row,
                                            ZStringValue& value) const override
    {
        value.SetEmpty();
        // GetDataSizeForInput measures the same storage that is read below, so this one check
        // covers both the text and the number branch.
        if (input >= mColumns.size() || row >= GetDataSizeForInput(input))
            return ZData::DataError::InvalidIndex;
        const Column& c = mColumns[input];
        if (!c.mTexts.isEmpty()) {
            // An empty text leaves the value empty and still returns NoError: with the texts "a"
            // and "", row 1 is a valid row without a value.
            if (!c.mTexts[int(row)].isEmpty())
                value = ZStringValue(c.mTexts[int(row)]);
        } else if (!c.mValues[row].IsEmpty()) {
            // Uses the column's own formatter, so a change through SetNumberFormatterForInput
            // shows in the next text read. An empty number is skipped and stays an empty text.
            value.FormatDataValue(c.mValues[row], c.mFormatter);
        }
        return ZData::DataError::NoError;
    }
    unsigned int GetMaxDataSizeOfAllInputs(bool) const override
    {
        unsigned int largest = 0;
        // Columns of 2, 5 and 3 rows give 5; a bundle without columns gives 0. The flag is
        // ignored.
        for (unsigned int i = 0; i < GetNumberOfInputs(); ++i)
            largest = std::max(largest, GetDataSizeForInput(i));
        return largest;
    }
    ZData::IDataInfo* GetInputDataInfo(ZData::ZInputIndex input) const override
    {
        return input < mColumns.size() ? mColumns[input].mInfo : nullptr;
    }
    ZData::IDataMeasurement* GetDataMeasurementAccess(ZData::ZInputIndex input) const override
    {
        ZData::IDataInfo* info = GetInputDataInfo(input);
        return info ? info->GetContainingMeasurement() : nullptr;
    }
    ZNumberFormatter GetCurrentNumberFormatterForInput(ZData::ZInputIndex input) const override
    {
        return input < mColumns.size() ? mColumns[input].mFormatter : ZNumberFormatter();
    }
    void SetNumberFormatterForInput(ZData::ZInputIndex input, const ZNumberFormatter& formatter) override
    {
        // An input out of range is ignored without any sign to the caller.
        if (input < mColumns.size())
            mColumns[input].mFormatter = formatter;
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(ZData::ZInputIndex input) const override
    {
        return input < mColumns.size() ? mColumns[input].mUnit : ZData::UnitType::None;
    }
    // Changes no data; the counter lets a test see that alignment was asked for, and how often.
    void CompleteAlignment(unsigned int, bool) override { ++mAlignments; }

    // A deque and not a vector: adding at its end leaves references to existing columns valid, so
    // a test can hold the results of several AddColumn calls at once.
    std::deque<Column> mColumns;
    int mAlignments = 0;
};
