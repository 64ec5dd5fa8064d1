/*
 * Evaluates the Earth's main magnetic field from a coefficient file by summing spherical harmonics
 * with GeographicLib. ReadModel turns the text rows into coefficient arrays, TimelyModify shifts
 * those arrays to a date, and Geomag sums them at a position and splits the result into local
 * field elements. Geomag reads only mG and mH, so a model that has not been through TimelyModify
 * first gives the field at its epoch. The implementation keeps no state: everything travels in the
 * MagneticModelCoefficients passed between the calls, whose packed layout comes from Index and
 * Allocate.
 */
#include "MagneticModel/IMagneticModel.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/MagneticModel.hpp>
#include <GeographicLib/SphericalHarmonic.hpp>

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cmath>

namespace {

// The model's reference radius (m): the mean radius of the geomagnetic reference sphere.
constexpr double kReferenceRadius = 6371200.0;

struct CoefficientRow
{
    int n = 0;
    int m = 0;
    // In file order: g, h, gdot, hdot.
    double values[4] = {0, 0, 0, 0};
};

// Accepts exactly six fields with 1 <= n <= kMaxSupportedDegree and 0 <= m <= n, which keeps the
// later Index(n, m) inside the allocated arrays. On failure row may be partly filled, so the
// caller must drop it.
bool ParseRow(const QStringList& fields, CoefficientRow& row)
{
    if (fields.size() != 6)
        return false;
    bool okN = false;
    bool okM = false;
    row.n = fields[0].toInt(&okN);
    row.m = fields[1].toInt(&okM);
    if (!okN || !okM || row.n < 1 || row.n > IMagneticModel::kMaxSupportedDegree || row.m < 0 || row.m > row.n)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        row.values[i] = fields[2 + i].toDouble(&ok);
        if (!ok || !std::isfinite(row.values[i]))
            return false;
    }
    return true;
}

class WorldMagneticModel : public IMagneticModel
{
public:
    bool ReadModel(const QString& path, MagneticModelCoefficients& model) const override;
    MagneticModelCoefficients TimelyModify(const MagneticModelCoefficients& model, double decimalYear) const override;
    GeomagneticElements Geomag(const MagneticModelCoefficients& model, double longitude, double latitude,
                               double heightKm) const override;
};

bool WorldMagneticModel::ReadModel(const QString& path, MagneticModelCoefficients& model) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    // Filled separately and moved into model only at the very end, so that each early return
    // leaves the caller's model as it was.
    MagneticModelCoefficients read;
    bool haveHeader = false;
    bool ended = false;
    std::vector<CoefficientRow> rows;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // The end line must be caught before the row parser, which would refuse it. Its presence
        // also shows that the file was not cut short.
        if (line.startsWith(QLatin1String("9999"))) {
            ended = true;
            break;
        }
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!haveHeader) {
            bool ok = false;
            read.mEpoch = fields.value(0).toDouble(&ok);
            if (!ok || !std::isfinite(read.mEpoch) || fields.size() < 2)
                return false;
            read.mModelName = fields[1];
            haveHeader = true;
            continue;
        }
        CoefficientRow row;
        if (!ParseRow(fields, row))
            return false;
        rows.push_back(row);
    }
    if (!ended || rows.empty())
        return false;
    // The arrays can only be sized once the highest degree is known, hence the rows are collected
    // first. Rows may come in any order; a pair (n, m) without a row stays zero, and of duplicate
    // rows the last one wins.
    int maxDegree = 0;
    for (const CoefficientRow& row : rows)
        maxDegree = std::max(maxDegree, row.n);
    read.Allocate(maxDegree);
    for (const CoefficientRow& row : rows) {
        const int k = MagneticModelCoefficients::Index(row.n, row.m);
        read.mG[k] = row.values[0];
        read.mH[k] = row.values[1];
        read.mGDot[k] = row.values[2];
        read.mHDot[k] = row.values[3];
    }
    model = std::move(read);
    return true;
}

MagneticModelCoefficients WorldMagneticModel::TimelyModify(const MagneticModelCoefficients& model,
                                                           double decimalYear) const
{
    MagneticModelCoefficients timed;
    timed.mModelName = model.mModelName;
    timed.mEpoch = decimalYear;
    timed.Allocate(model.mMaxDegree);
    // Negative for a date before the epoch, which extrapolates backwards. With epoch 2020, g =
    // -29400 and gdot = 6, the date 2022.5 gives years = 2.5 and g = -29385. The rates of the
    // result stay zero from Allocate, so moving it again changes its epoch but no coefficient.
    const double years = decimalYear - model.mEpoch;
    for (size_t k = 0; k < timed.mG.size() && k < model.mG.size(); ++k) {
        timed.mG[k] = model.mG[k] + years * model.mGDot[k];
        timed.mH[k] = model.mH[k] + years * model.mHDot[k];
    }
    return timed;
}

GeomagneticElements WorldMagneticModel::Geomag(const MagneticModelCoefficients& model, double longitude,
                                               double latitude, double heightKm) const
{
    // The harmonic sum stores its columns (fixed order m, rising degree n) one after another; the sine terms leave
    // out the m = 0 column.
    const int N = model.mMaxDegree;
    // The harmonic object refers to these two vectors instead of copying them, so they must
    // outlive it and stay unchanged while it is in use.
    std::vector<double> C(size_t((N + 1) * (N + 2) / 2), 0.0);
    std::vector<double> S(size_t(N * (N + 1) / 2), 0.0);
    for (int m = 0; m <= N; ++m) {
        for (int n = m; n <= N; ++n) {
            // Converts from the model's row-by-row order to column order. For N = 2 the pairs (n,
            // m) = (0,0), (1,0), (2,0), (1,1), (2,1), (2,2) land at 0 to 5. The sine index is
            // lower by the N + 1 = 3 entries of the m = 0 column, so (1,1) goes to S[0].
            const int column = m * N - m * (m - 1) / 2 + n;
            const int k = MagneticModelCoefficients::Index(n, m);
            C[size_t(column)] = model.mG[size_t(k)];
            if (m > 0)
                S[size_t(column - (N + 1))] = model.mH[size_t(k)];
        }
    }
    // The coefficients are Schmidt semi-normalised; another normalisation would scale the terms
    // wrongly.
    const GeographicLib::SphericalHarmonic harmonic(C, S, N, kReferenceRadius,
                                                    GeographicLib::SphericalHarmonic::SCHMIDT);
    double X = 0;
    double Y = 0;
    double Z = 0;
    // Forward fills the matrix only when the vector holds exactly nine elements. It takes metres,
    // hence the factor on the height.
    std::vector<double> rotation(9);
    GeographicLib::Geocentric::WGS84().Forward(latitude, longitude, heightKm * 1000.0, X, Y, Z, rotation);
    double gradX = 0;
    double gradY = 0;
    double gradZ = 0;
    harmonic(X, Y, Z, gradX, gradY, gradZ);
    // The field is minus the gradient of the potential a * V.
    const double BX = -kReferenceRadius * gradX;
    const double BY = -kReferenceRadius * gradY;
    const double BZ = -kReferenceRadius * gradZ;
    // The rotation's columns are the local east, north and up directions.
    const double east = rotation[0] * BX + rotation[3] * BY + rotation[6] * BZ;
    const double north = rotation[1] * BX + rotation[4] * BY + rotation[7] * BZ;
    const double up = rotation[2] * BX + rotation[5] * BY + rotation[8] * BZ;
    GeomagneticElements elements;
    // Takes the upward component and returns the angles in degrees, with inclination positive
    // downwards. That is why up is passed here while mDown below gets the opposite sign.
    GeographicLib::MagneticModel::FieldComponents(east, north, up, elements.mHorizontal, elements.mTotal,
                                                  elements.mDeclination, elements.mInclination);
    elements.mNorth = north;
    elements.mEast = east;
    elements.mDown = -up;
    return elements;
}

} // namespace

void MagneticModelCoefficients::Allocate(int maxDegree)
{
    // A negative degree is treated as 0, leaving one zero term. Degree 12 gives 13 * 14 / 2 = 91
    // terms. Earlier contents are overwritten, but the epoch and name are kept, so ReadModel can
    // set those first.
    mMaxDegree = std::max(0, maxDegree);
    const size_t terms = size_t((mMaxDegree + 1) * (mMaxDegree + 2) / 2);
    mG.assign(terms, 0.0);
    mH.assign(terms, 0.0);
    mGDot.assign(terms, 0.0);
    mHDot.assign(terms, 0.0);
}

std::unique_ptr<IMagneticModel> IMagneticModel::Create()
{
    return std::make_unique<WorldMagneticModel>();
}

double IMagneticModel::DateToYear(int day, int month, int year)
{
    // QDate takes year, month, day, the reverse of this method's parameters. 15 March 2021 is day
    // 74, so the result is 2021 + 73 / 365 = 2021.2; 1 January gives the whole year exactly.
    const QDate date(year, month, day);
    if (!date.isValid())
        return 0;
    return year + double(date.dayOfYear() - 1) / double(date.daysInYear());
}
