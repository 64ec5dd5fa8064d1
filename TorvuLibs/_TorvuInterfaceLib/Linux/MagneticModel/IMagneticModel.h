#pragma once

#include <QString>

#include <memory>
#include <vector>

// One spherical-harmonic model of the main field: Gauss coefficients (nT) and their secular variation (nT per year)
// at the model's epoch. Coefficient (n, m) sits at n (n + 1) / 2 + m, for 0 <= m <= n <= mMaxDegree; the n = 0 term
// is always zero.
struct MagneticModelCoefficients
{
    double mEpoch = 0;
    QString mModelName;
    int mMaxDegree = 0;
    std::vector<double> mG;
    std::vector<double> mH;
    std::vector<double> mGDot;
    std::vector<double> mHDot;

    static int Index(int n, int m) { return n * (n + 1) / 2 + m; }
    // Zeroed coefficients for degrees up to maxDegree: (n + 1)(n + 2) / 2 terms each.
    void Allocate(int maxDegree);
};

// The field at one point in the local geodetic frame.
struct GeomagneticElements
{
    double mDeclination = 0; // degrees east of north
    double mInclination = 0; // degrees down from the horizontal
    double mNorth = 0;       // X, nT
    double mEast = 0;        // Y, nT
    double mDown = 0;        // Z, nT
    double mHorizontal = 0;  // H, nT
    double mTotal = 0;       // F, nT
};

// The World Magnetic Model's point calculation, as the weather devices need it: read the published coefficient file,
// move the model to a date, evaluate it at a geodetic position.
class IMagneticModel
{
public:
    virtual ~IMagneticModel() = default;

    static std::unique_ptr<IMagneticModel> Create();

    // Reads the one model of a coefficient file ("WMM.COF" layout: a header "epoch name date", rows
    // "n m g h gdot hdot", an end line of 9s). A missing, truncated or malformed file gives false and leaves model
    // untouched.
    virtual bool ReadModel(const QString& path, MagneticModelCoefficients& model) const = 0;
    // The model at decimalYear: g + (t - epoch) gdot, h + (t - epoch) hdot, no secular variation left.
    virtual MagneticModelCoefficients TimelyModify(const MagneticModelCoefficients& model,
                                                   double decimalYear) const = 0;
    // The field of a (time-adjusted) model at longitude and latitude (degrees) and height (km above the WGS84
    // ellipsoid).
    virtual GeomagneticElements Geomag(const MagneticModelCoefficients& model, double longitude, double latitude,
                                       double heightKm) const = 0;

    // The day's decimal year: year + (day of the year - 1) / days in the year; 0 for a date that does not exist.
    static double DateToYear(int day, int month, int year);

    // Degrees above this are refused when reading: no published model comes near it.
    static constexpr int kMaxSupportedDegree = 720;
};
