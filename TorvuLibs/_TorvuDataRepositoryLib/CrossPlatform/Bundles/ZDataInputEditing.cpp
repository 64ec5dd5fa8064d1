#include "Bundles/ZDataInput.h"

#include "Adapters/ZUnitConverterAdapter.h"

#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"
#include "Statistics/ZDataStats.h"
#include "Statistics/ZDataStatsEventArgs.h"

// ---- number formatter ----

void ZDataInput::SetNumberFormatter(const ZNumberFormatter& formatter, bool isDefault)
{
    if (formatter != mNumberFormatter) {
        const ZNumberFormatter previous = mNumberFormatter;
        mNumberFormatter = formatter;
        if (mOwner) {
            ZData::ZInputNumberFormatterChangedEventArgs args(mBundleIndex, previous, mNumberFormatter, isDefault);
            mOwner->NotifyNumberFormatterChanged(*this, args);
        }
    }
    mUsingDefaultFormatter = isDefault;
}

void ZDataInput::SetDefaultNumberFormatter()
{
    ZNumberFormatter formatter;
    formatter.SetDefaultPrecision();
    if (mDataSource)
        formatter = mDataSource->GetNumberFormatter();
    SetNumberFormatter(formatter, true);
}

// ---- statistics ----

void ZDataInput::DeleteStats()
{
    // Its worker stops and ends before the object goes.
    delete mStats;
    mStats = nullptr;
}

void ZDataInput::SetInputForStats(ZData::IDataRead* reader)
{
    if (mStats)
        mStats->SetInputs(reader ? reader : this, mBundleIndex, nullptr);
}

void ZDataInput::SetBundleForStats(ZData::IDataBundle* bundle)
{
    if (mStats)
        mStats->SetBundle(bundle);
}

ZStatisticsInfo ZDataInput::GetStatistics() const
{
    ZStatisticsInfo info;
    if (mStats)
        mStats->ReportStatistics(info);
    return info;
}

void ZDataInput::RequestStatisticsEvent()
{
    if (!mStats)
        return;
    ZData::ZDataStatsEventArgs args;
    mStats->ReportStatistics(args.mInfo);
    if (mOwner)
        mOwner->NotifyStatisticsChanged(*this, args);
}

void ZDataInput::RecalculateStats()
{
    if (mStats)
        mStats->CalculateStatistics(0, QString());
}

void ZDataInput::RestartStats()
{
    if (mStats && IsConnectedToData())
        mStats->CalculateStatistics(0, QString());
}

void ZDataInput::StopCalculatingStats()
{
    if (mStats)
        mStats->StopCalculatingStatistics();
}

void ZDataInput::KillStats()
{
    if (mStats)
        mStats->DeleteStatisticsThread();
}

void ZDataInput::DoNotCalculateStats(bool doNot)
{
    if (mStats)
        mStats->DoNotCalculateStats(doNot);
}

// ---- ranges and units ----

ZData::DataError::Enum ZDataInput::GetDataRange(ZDataValue& min, ZDataValue& max, bool& empty)
{
    min = ZDataValue();
    max = ZDataValue();
    empty = true;
    if (!IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    const unsigned int size = GetDataSize();
    QVector<ZDataValue> block;
    for (unsigned int first = 0; first < size; first += sBlockReadSize) {
        unsigned int count = qMin(sBlockReadSize, size - first);
        block.clear();
        const ZData::DataError::Enum code = GetDataRangeAtIndex(first, count, block);
        if (code != ZData::DataError::NoError)
            return code;
        for (const ZDataValue& value : block) {
            if (!value.IsValid())
                continue;
            if (empty || value.GetValue() < min.GetValue())
                min = value;
            if (empty || value.GetValue() > max.GetValue())
                max = value;
            empty = false;
        }
        if (count == 0)
            break;
    }
    return ZData::DataError::NoError;
}
