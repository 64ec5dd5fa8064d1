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

QString Decimal(double value) { return QString::number(value, 'g', 17); }

} // namespace

// ---- persistence ----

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
    if (mSourceBundle)
        mSourceBundle->Save(properties);
    element.appendChild(properties);
}

void ZDataBundleFFT::Open(QDomElement& element)
{
    ZDataBundle::Open(element);
    QDomElement properties = element.firstChildElement(kProperties);
    if (!properties.isNull()) {
        mMinimumXAxis = properties.attribute(kMinimumXAxis).toDouble();
        mMaximumXAxis = properties.attribute(kMaximumXAxis).toDouble();
        mSamplingFrequency = properties.attribute(kSamplingFrequency).toDouble();
        SetBinSizeBasedOnXAxis(mMinimumXAxis, mMaximumXAxis, ZDataValue(mSamplingFrequency), true);
        mNormalization = properties.attribute(kNormalization).toInt() != 0;
        // A file may hold any numbers: the sizes become powers of two the buffer holds.
        mFFTMaximumSampleSize = PowerOfTwoWithin(properties.attribute(kMaximumSampleSize).toUInt(),
                                                 kMinimumSampleSize, kLargestSampleSize);
        mFFTIdealSampleRequired = PowerOfTwoWithin(properties.attribute(kIdealSampleRequired).toUInt(),
                                                   mFFTMinimumSampleSize, mFFTMaximumSampleSize);
        mFFTCurrentSampleRequired = PowerOfTwoWithin(properties.attribute(kCurrentSampleRequired).toUInt(),
                                                     mFFTMinimumSampleSize, mFFTIdealSampleRequired);
        mFFTBuffPosSize = properties.attribute(kBuffPosSize).toUInt();
        mFFTLastBuffPos = properties.attribute(kLastBuffPos).toUInt();
        const QString unit = properties.attribute(kIndependentAxisUnitType);
        if (!unit.isEmpty())
            mIndependentAxisUnitType = ZData::UnitType::Enum(unit.toInt());
        if (mSourceBundle)
            mSourceBundle->Open(properties);
    }
    CalculateFFTWithExistingData();
    mFFTBuffPosSize = 0;
}

// ---- snapshots ----

// Saving a spectrum as a snapshot needs the bundle base's snapshot store, which this build lacks.
DataError::Enum ZDataBundleFFT::SnapshotData(ExperimentUID&, unsigned int, const QString&)
{
    return DataError::InvalidOperation;
}
