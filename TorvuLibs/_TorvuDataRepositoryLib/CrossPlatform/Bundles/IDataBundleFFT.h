#pragma once

#include "Bundles/IDataBundle2D.h"

namespace ZData {

// The amplitude spectrum of a measurement as an x/y bundle: x is frequency
// (input 0), y amplitude (input 1). The spectrum is computed from a private
// source bundle over time and the measurement.
class IDataBundleFFT : public IDataBundle2D
{
public:
    ~IDataBundleFFT() override = default;

    virtual void SetFFTNormalization(bool normalize) = 0;
    virtual void IncreaseSampleSize() = 0;
    virtual void DecreaseSampleSize() = 0;
    // The sample size N of a transform.
    virtual quint32 GetFFTIdealSampleRequired() const = 0;
    virtual bool GetFFTNormalization() const = 0;
    virtual quint32 GetFFTLastBuffPos() const = 0;
    // The visible frequency range, the sampling frequency and whether to
    // recompute N even when it already covers the range.
    virtual void SetBinSizeBasedOnXAxis(double xMin, double xMax, ZDataValue samplingFrequency, bool force) = 0;
    virtual quint32 GetFFTBuffPosSize() const = 0;
    virtual bool IsFFTRefillPending() const = 0;
    virtual quint32 GetFFTCurrentSampleRequired() const = 0;
    virtual void CycleFFTUpdateMode() = 0;
    virtual bool GetFFTAuxiliaryFlag() const = 0;
    virtual quint32 GetFFTUpdateMode() const = 0;
    virtual quint32 ResetBufferCounters() = 0;
    virtual void CalculateFFTWithExistingData() = 0;
    // The spectrum point whose bar holds the frequency (in Hz).
    virtual DataError::Enum GetDataAtFrequency(double frequency, ZDataValue& x, ZDataValue& y) const = 0;
    virtual void SetMaxPossibleNumberOfSamples(int maximum) = 0;
    virtual bool SetBinCount(unsigned int count) = 0;
    virtual IDataBundle2D* GetSourceBundle() const = 0;
};

} // namespace ZData
