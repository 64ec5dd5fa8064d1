#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// The counts of an input's values in bins: input 0 the lower bin edges, input 1 the counts.
class IDataBundleHistogram : public IDataBundle2D
{
public:
    enum HistogramBiningMode { CompareMode = 0, NormalMode = 1, StackedMode = 2 };

    ~IDataBundleHistogram() override = default;

    virtual double GetBinSize() const = 0;
    // A new width starts the binned range afresh at the next binning; widths that
    // are not positive and finite are refused.
    virtual void SetBinSize(double width) = 0;
    virtual HistogramBiningMode GetHistogramMode() const = 0;
    virtual void SetHistogramMode(HistogramBiningMode mode) = 0;
    virtual void SetOffset(QVector<ZDataValue> offsets) = 0;
    // The plain count of a bin.
    virtual DataError::Enum GetNonAdjustedDataPoint(unsigned int bin, ZDataValue& x, ZDataValue& y) const = 0;
    virtual void SetCompareModeCountAndIndex(unsigned int count, unsigned int index) = 0;
    virtual void ClearOffset() = 0;
    // The bin settings and bounds from here to RequestBinData are offered to the histogram's owners; the page's tools read only some of them.
    virtual void SetMinimumBinFixedValue(bool fixed) = 0;
    virtual void SetMinimumBinValue(double value) = 0;
    virtual void SetMaximumBinValue(double value) = 0;
    virtual double GetMaximumBinBoundary() const = 0;
    virtual double GetMaximumBinValue() const = 0;
    virtual double GetMinimumBinValue() const = 0;
    virtual double GetMaximumDataPointValue() const = 0;
    virtual double GetMinimumDataPointValue() const = 0;
    virtual void SetDoNotBinData(bool doNot) = 0;
    virtual bool GetDoNotBinData() const = 0;
    virtual void SetNormalizationTotal(double total) = 0;
    virtual double GetNormalizationTotal() const = 0;
    virtual bool HasComputedMinimumBinValue() const = 0;
    virtual double GetComputedMinimumBinValue() const = 0;
    virtual bool HasMaximumBinValue() const = 0;
    virtual void RequestBinData() = 0;
    virtual bool GetNearestIncludesStackTops() const = 0;
    virtual void SetNearestIncludesStackTops(bool include) = 0;
    // Where the nearest-bar search tests each bar: its middle, or in stacked
    // mode the middle of its layer or, with stackTops, the top of its stack.
    virtual DataError::Enum GetDataPointRangeAtIndexForHistogramNearestPoint(unsigned int first, unsigned int& count,
                                                                            QVector<ZDataValue>& xs,
                                                                            QVector<ZDataValue>& ys,
                                                                            bool& stackTops) const = 0;
    // The lower edges and the counts with the offsets below them.
    virtual DataError::Enum GetDataPointRangeAtIndexForHistogramStackedMode(unsigned int first, unsigned int& count,
                                                                           QVector<ZDataValue>& xs,
                                                                           QVector<ZDataValue>& ys) const = 0;
    virtual void SetNormalization(bool normalize) = 0;
    virtual bool GetNormalization() const = 0;

    ZEvent<IDataBundle&, double&> MinimumBinValueChangedEvent;
    ZEvent<IDataBundle&, double&> MaximumBinValueChangedEvent;
};

} // namespace ZData
