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

// ---- errors ----

void ZDataInput::UpdateUncertaintyFromDataSource()
{
    if (!mDataSource)
        return;
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type] = mDataSource->GetMinimumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMinErrorToken = mDataSource->GetMinimumErrorUncertaintyDataToken();
    for (int type = 0; type < 3; ++type)
        mErrorUncertainty[2 * type + 1] =
            mDataSource->GetMaximumErrorUncertainty(ZData::ErrorUncertaintyType::Enum(type));
    mMaxErrorToken = mDataSource->GetMaximumErrorUncertaintyDataToken();
    mErrorUncertaintyType = mDataSource->GetErrorUncertaintyType();
    if (mErrorUncertaintyType == ZData::ErrorUncertaintyType::DataSets)
        ReconnectToErrorInputs();
    mUsingGlobalDefaultAccuracy = true;
    if (mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(0, mErrorVisibility, false);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
}

void ZDataInput::ReconnectToErrorInputs()
{
    const ZDataToken upper = mMaxErrorToken;
    const ZDataToken lower = mMinErrorToken;
    SetErrorUncertaintyDataToken(upper, ZData::ErrorUncertaintyValue::Upper);
    SetErrorUncertaintyDataToken(lower, ZData::ErrorUncertaintyValue::Lower);
}

ZDataInput* ZDataInput::CreateErrorInput()
{
    auto* errorInput = new ZDataInput(mOwner);
    errorInput->mBundleIndex = 0;
    errorInput->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Locked;
    // Copies of the copyable adapters of this chain, nearest first.
    for (ZDataAdapter* a = GetUpstreamAdapter(); a; a = a->GetUpstreamAdapter()) {
        if (ZDataAdapter* copy = a->CopyAdapter())
            errorInput->AddUpstreamAdapter(copy);
    }
    return errorInput;
}

void ZDataInput::InitializeUncertaintyInput(const ZData::ErrorUncertaintyValue::Enum& kind)
{
    if (kind == ZData::ErrorUncertaintyValue::Upper && !mMaxErrorInput)
        mMaxErrorInput = CreateErrorInput();
    else if (kind == ZData::ErrorUncertaintyValue::Lower && !mMinErrorInput)
        mMinErrorInput = CreateErrorInput();
}

ZDataInput* ZDataInput::GetErrorInput(ZData::ErrorUncertaintyValue::Enum kind)
{
    InitializeUncertaintyInput(kind);
    if (kind == ZData::ErrorUncertaintyValue::Upper)
        return mMaxErrorInput;
    if (kind == ZData::ErrorUncertaintyValue::Lower)
        return mMinErrorInput;
    return nullptr;
}

void ZDataInput::SetErrorUncertaintyDataToken(ZDataToken token, ZData::ErrorUncertaintyValue::Enum kind)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->GetDataSource(token.GetDataSourceID()) : nullptr;
    ZDataToken previous = ZDataToken::EMPTY_TOKEN;
    if (kind == ZData::ErrorUncertaintyValue::Upper || kind == ZData::ErrorUncertaintyValue::Lower) {
        ZDataToken& kept = kind == ZData::ErrorUncertaintyValue::Upper ? mMaxErrorToken : mMinErrorToken;
        previous = kept;
        kept = token;
        ZDataInput* errorInput = GetErrorInput(kind);
        ExperimentUID setID = token.GetDataSetID();
        if (setID == ZData::NullSetID && mOwner) {
            setID = mOwner->GetDataSetForErrorInput(mBundleIndex, kind, token);
            token.SetDataSetID(setID);
        }
        errorInput->ConnectToData(source, setID, false);
        mUsingGlobalDefaultAccuracy = false;
    }
    if (previous == token)
        return;
    if (mOwner) {
        ZData::ZErrorOptionsChangedEventArgs args(mBundleIndex, mErrorVisibility, true, kind, 0.0,
                                                  mErrorUncertaintyType);
        mOwner->NotifyErrorOptionsChanged(*this, args);
    }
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

void ZDataInput::SetErrorInputUnit(ZData::UnitType::Enum unit)
{
    for (ZDataInput* error : {mMinErrorInput, mMaxErrorInput})
        if (error)
            if (ZUnitConverterAdapter* converter = error->UnitConverter())
                converter->GetConverter().SetOutUnit(unit);
}
