#pragma once

#include <vector>

// A sample of a block to transform: time, then value.
struct DataPoint
{
    double x;
    double y;
};

// One-sided amplitude spectrum of equally spaced real samples (radix 2, no
// window, mean kept). Arrays are used from index 1; in a spectrum of N
// samples index 1 is the DC amplitude, index j = 2 ... N/2 + 1 the amplitude
// at (j - 1) / (N * interval), and index 0 the index of the largest entry
// above DC.
class FastFourierTransform
{
public:
    static const unsigned long kMaxSamples = 8192;
    static const unsigned long kMinPoints = 16;

    // Transforms data[1 ... n] in place (see ComputeSpectrum); keeps nothing.
    FastFourierTransform(double* data, unsigned long n);
    // Transforms the y values of the first N points, N the largest power of
    // two not above their number (at most kMaxSamples), and keeps the
    // spectrum with the mean x interval. Status -1 for fewer than kMinPoints.
    explicit FastFourierTransform(const std::vector<DataPoint>& points);
    ~FastFourierTransform();

    FastFourierTransform(const FastFourierTransform&) = delete;
    FastFourierTransform& operator=(const FastFourierTransform&) = delete;

    // False (data untouched) unless n is a power of two of at least 4.
    static bool ComputeSpectrum(double* data, unsigned long n);
    // Complex transform (positive angles) of nn interleaved (re, im) points in
    // data[1 ... 2 nn]; false (data untouched) unless nn is a power of two of
    // at least 2.
    static bool FFT(double* data, unsigned long nn);

    // The strongest peaks of the kept spectrum, strongest first: each weaker
    // than the one before and not next to it. Returns how many were found;
    // the entries after them are set to 0.
    int GetFrequencyInfo(double* frequencies, double* amplitudes, int count) const;

    // The transform's state and results as the tests read them; the spectrum bundles keep their own copies.
    int GetStatus() const { return mStatus; }
    unsigned long GetSampleCount() const { return mSampleCount; }
    double GetMeanInterval() const { return mMeanInterval; }
    // The kept spectrum (sample count + 1 entries), or null.
    // Read by the tests; the spectrum bundles take the frequencies through GetFrequencyInfo.
    const double* GetSpectrum() const { return mSpectrum; }

private:
    double mMeanInterval;
    unsigned long mSampleCount;
    int mStatus;
    double* mSpectrum;
};
