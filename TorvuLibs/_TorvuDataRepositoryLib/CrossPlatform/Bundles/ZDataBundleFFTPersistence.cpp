/*
 * Writes the FFT settings and counters of a bundle to one child XML element, reads them back, and
 * copies spectra and samples into snapshots. The attributes hold no spectrum, so Open finishes by
 * computing it again from the source bundle. What it reads is forced into the allowed sizes before
 * the sample buffer is filled with it. SnapshotData stores the computed spectrum first and, for
 * fast monitoring, the newest source samples as well. Both kinds find their measurement through
 * input 1 of the source bundle and give NoDataConnection when there is no source bundle.
 */
#include "Bundles/ZDataBundleFFT.h"

#include "Adapters/ZUnitConverter.h"
#include "Bundles/ZDataInput.h"
#include "DataSets/IDataInfo.h"
#include "DataSets/ZDataSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/ZDataMeasurement.h"
#include "Sources/ZDataSource.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

using ZData::DataError;

namespace {

const QString kProperties = QStringLiteral("BundleFFTProperties");
const QString kNormalization = QStringLiteral("BundleFFTNormalization");
const QString kIdealSampleRequired = QStringLiteral("BundleFFTIdealSampleRequired");
const QString kCurrentSampleRequired = QStringLiteral("BundleFFTCurrentSampleRequired");
const QString kBuffPosSize = QStringLiteral("BundleFFTBuffPosSize");
const QString kLastBuffPos = QStringLiteral("BundleFFTLastBuffPos");
const QString kMinimumXAxis = QStringLiteral("BundleFFTMinimumXAxis");
const QString kMaximumXAxis = QStringLiteral("BundleFFTMaximumXAxis");
const QString kSamplingFrequency = QStringLiteral("BundleFFTSamplingFrequency");
const QString kMaximumSampleSize = QStringLiteral("BundleFFTMaximumSampleSize");
const QString kIndependentAxisUnitType = QStringLiteral("BundleFFTIndependentAxisUnitType");

// Seventeen significant digits are enough for a double to come back from text as exactly the same
// value; the default of six would shift the axis limits slightly on each round trip.
QString Decimal(double value) { return QString::number(value, 'g', 17); }

} // namespace

// ---- persistence ----

// Used by the tests; nothing in the core calls it.
void ZDataBundleFFT::Save(QDomElement& element)
{
    ZDataBundle::Save(element);
    QDomElement properties = element.ownerDocument().createElement(kProperties);
    properties.setAttribute(kNormalization, mNormalization ? 1 : 0);
    properties.setAttribute(kIdealSampleRequired, QString::number(mFFTIdealSampleRequired));
    properties.setAttribute(kCurrentSampleRequired, QString::number(mFFTCurrentSampleRequired));
    properties.setAttribute(kBuffPosSize, QString::number(mFFTBuffPosSize));
    properties.setAttribute(kLastBuffPos, QString::number(mFFTLastBuffPos));
    properties.setAttribute(kMinimumXAxis, Decimal(mMinimumXAxis));
    properties.setAttribute(kMaximumXAxis, Decimal(mMaximumXAxis));
    properties.setAttribute(kSamplingFrequency, Decimal(mSamplingFrequency));
    properties.setAttribute(kMaximumSampleSize, QString::number(mFFTMaximumSampleSize));
    properties.setAttribute(kIndependentAxisUnitType, QString::number(int(mIndependentAxisUnitType)));
    // The source is nested inside the FFT element, not beside it, and Open hands the same element
    // back to it, so the two sides must keep the same nesting.
    if (mSourceBundle)
        mSourceBundle->Save(properties);
    element.appendChild(properties);
}

// Used by the tests; nothing in the core calls it.
void ZDataBundleFFT::Open(QDomElement& element)
{
    ZDataBundle::Open(element);
    QDomElement properties = element.firstChildElement(kProperties);
    if (!properties.isNull()) {
        mMinimumXAxis = properties.attribute(kMinimumXAxis).toDouble();
        mMaximumXAxis = properties.attribute(kMaximumXAxis).toDouble();
        mSamplingFrequency = properties.attribute(kSamplingFrequency).toDouble();
        // Called for the axis range and the frequency statistic it sets. The sample size it picks
        // is replaced by the stored one further down, so this call has to stay ahead of the size
        // attributes.
        SetBinSizeBasedOnXAxis(mMinimumXAxis, mMaximumXAxis, ZDataValue(mSamplingFrequency), true);
        mNormalization = properties.attribute(kNormalization).toInt() != 0;
        // A file may hold any numbers: the sizes become powers of two the buffer holds.
        mFFTMaximumSampleSize = PowerOfTwoWithin(properties.attribute(kMaximumSampleSize).toUInt(),
                                                 kMinimumSampleSize, kLargestSampleSize);
        // The three sizes are read from the outside in, as each is the upper limit of the next:
        // maximum, then ideal, then current. A missing attribute reads as 0 and so becomes the
        // lower limit.
        mFFTIdealSampleRequired = PowerOfTwoWithin(properties.attribute(kIdealSampleRequired).toUInt(),
                                                   mFFTMinimumSampleSize, mFFTMaximumSampleSize);
        mFFTCurrentSampleRequired = PowerOfTwoWithin(properties.attribute(kCurrentSampleRequired).toUInt(),
                                                     mFFTMinimumSampleSize, mFFTIdealSampleRequired);
        mFFTBuffPosSize = properties.attribute(kBuffPosSize).toUInt();
        mFFTLastBuffPos = properties.attribute(kLastBuffPos).toUInt();
        const QString unit = properties.attribute(kIndependentAxisUnitType);
        // Without this attribute the unit already set stays, whereas converting the empty text
        // would give 0 and select whichever unit has that number.
        if (!unit.isEmpty())
            mIndependentAxisUnitType = ZData::UnitType::Enum(unit.toInt());
        if (mSourceBundle)
            mSourceBundle->Open(properties);
    }
    CalculateFFTWithExistingData();
    // Cleared after the recomputation, which may use the restored count as its window length. Rows
    // arriving later are then counted from zero.
    mFFTBuffPosSize = 0;
}

// ---- snapshots ----

DataError::Enum ZDataBundleFFT::SnapshotData(ExperimentUID& id, unsigned int index, const QString& name)
{
    // The spectrum goes first, and an error there ends the call, so raw samples are not stored
    // without their spectrum.
    const DataError::Enum cooked = SnapshotCookedFFTData(id, index, name);
    if (cooked != DataError::NoError)
        return cooked;
    const CollectionState& state = GetCollectionState();
    // A monitor that has just stopped still counts: the mode is then None, and the previous mode
    // tells that the data came from fast monitoring.
    const bool fastMonitor = state.mRecordingMode == ZData::RecordingMode::FastMonitor
                             || (state.mRecordingMode == ZData::RecordingMode::None
                                 && state.mPreviousRecordingMode == ZData::RecordingMode::FastMonitor);
    if (fastMonitor)
        return SnapshotRawFFTData(id, index, name);
    return DataError::NoError;
}

DataError::Enum ZDataBundleFFT::SnapshotCookedFFTData(ExperimentUID& id, unsigned int index, const QString& name)
{
    if (!mSourceBundle)
        return DataError::NoDataConnection;
    ZDataSource* source = ZDataRepository::GetActualDataSource(mSourceBundle->GetDataSourceAccess(1));
    if (!source)
        return DataError::NoDataConnection;
    // The converter maps the source's base unit to the unit currently shown for input 1; both
    // units must be set before its parameters are set up.
    ZUnitConverter converter;
    converter.SetInUnit(source->GetBaseUnit());
    converter.SetOutUnit(mSourceBundle->GetCurrentUnitForInput(1));
    converter.SetupConversionParameters();
    return SaveSnapshotData(id, ZData::MeasurementSnapshotType::FFT, index, name, *source, 0.0, *mAmplitudeInput,
                            *mFrequencyInput, &converter, nullptr);
}

// QString::arg puts the index in place of the lowest numbered marker, so "Run %1" with index 3
// becomes "Run 3". The spectrum's snapshot gets the name with its marker unfilled.
DataError::Enum ZDataBundleFFT::SnapshotRawFFTData(ExperimentUID& id, unsigned int index, const QString& name)
{
    return CreateFFTSnapshotDataSet(id, index, name.arg(index));
}

// Copies the end of the source's data set into a new special data set of the measurement. On
// success id is replaced by that of the new set; on each error return it is left as it came.
DataError::Enum ZDataBundleFFT::CreateFFTSnapshotDataSet(ExperimentUID& id, unsigned int index, const QString& name)
{
    if (!mSourceBundle)
        return DataError::NoDataConnection;
    ZDataSource* actual = ZDataRepository::GetActualDataMeasurement(
        ZDataRepository::GetActualDataSource(mSourceBundle->GetDataSourceAccess(1)));
    // The cast gives null for a source that is not a measurement, which the test below reports
    // together with missing input or an empty source.
    auto* measurement = dynamic_cast<ZDataMeasurement*>(actual);
    ZData::IDataInfo* info = mSourceBundle->GetInputDataInfo(1);
    const unsigned int size = mSourceBundle->GetAlignedDataSize();
    if (!measurement || !info || size == 0)
        return DataError::NoDataConnection;
    ZDataSet* set = measurement->GetDataSet(info->GetSetID());
    if (!set)
        return DataError::StorageBufferError;
    // At most one largest transform is kept, taken from the end. With 10000 rows and a maximum of
    // 4096, the copy starts at row 5904 and runs to row 9999.
    const unsigned int count = std::min(size, mFFTMaximumSampleSize);
    IDataStorage* independent = nullptr;
    IDataStorage* dependent = nullptr;
    const DataError::Enum code = set->_CopyDataStorageRangeAtIndex(size - count, count, &independent, &dependent, true);
    if (code != DataError::NoError)
        return code;
    id = measurement->AddSpecialDataSet(ZData::DataParameter::DataGroup::FFTSnapshot, index, id, name,
                                        ZData::IndependentVariableType::Time, true, independent, dependent, 0.0);
    return DataError::NoError;
}
