/*
 * Runs coefficient files through reading, moving in time and evaluation at a place, and checks the
 * resulting field elements. The expected results come from three independent sources: a table of
 * reference values, dipoles whose field has a closed form, and a second model file with the drift
 * already added by hand. Small model files are written to the test's temporary folder, so each
 * test controls its exact coefficients. The last tests cover refused input and the conversion of
 * calendar dates to decimal years.
 */
#include "MagneticModel/IMagneticModel.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include "TestDataDir.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

QString ShippedModelPath()
{
    return QStringLiteral(OSTRANA_TEST_DATA_DIR "/../../BundleResources/WorldMagneticModel/WMM.COF");
}

// Truncating lets a test reuse one name for many contents. The file closes when the local QFile is
// destroyed on return, so the text is on disk before the caller opens the path.
QString WriteFile(const QString& name, const QString& text)
{
    const QString path = OstranaTest::TempRoot() + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toLatin1());
    return path;
}

// A coefficient file of the given rows "n m g h gdot hdot".
QString ModelFile(const QString& name, double epoch, const QStringList& rows)
{
    // One fixed decimal writes the epoch 2025 as "2025.0", the form the shipped header style uses.
    QString text = QStringLiteral("    %1            TEST-MODEL     01/01/2025\n").arg(epoch, 0, 'f', 1);
    for (const QString& row : rows)
        text += row + QLatin1Char('\n');
    // The rows need a closing line of nines; a file that stops after its rows is refused, as the
    // malformed cases show.
    text += QStringLiteral("999999999999999999999999999999999999999999999999\n");
    text += QStringLiteral("999999999999999999999999999999999999999999999999\n");
    return WriteFile(name, text);
}

// Uses EXPECT because ASSERT cannot appear in a function that returns a value. After a failed read
// the caller goes on with whatever the model then holds, so look at this failure first.
MagneticModelCoefficients Read(const QString& path)
{
    MagneticModelCoefficients model;
    EXPECT_TRUE(IMagneticModel::Create()->ReadModel(path, model)) << path.toStdString();
    return model;
}

TEST(WorldMagneticModelTest, ShippedModelMatchesTheReferenceValues)
{
    const auto wmm = IMagneticModel::Create();
    const MagneticModelCoefficients model = Read(ShippedModelPath());
    EXPECT_EQ(model.mMaxDegree, 12);
    EXPECT_DOUBLE_EQ(model.mEpoch, 2025.0);
    QFile file(QStringLiteral(OSTRANA_TEST_DATA_DIR "/MagneticModel/reference-values.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int points = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A row holds year, height, latitude, longitude, then the five expected elements. Geomag
        // takes longitude, latitude, height, so the indices run 3, 2, 1; swapping them still
        // compiles.
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_EQ(f.size(), 9) << line.toStdString();
        const MagneticModelCoefficients timed = wmm->TimelyModify(model, f[0].toDouble());
        const GeomagneticElements e = wmm->Geomag(timed, f[3].toDouble(), f[2].toDouble(), f[1].toDouble());
        // The reference values are rounded to 0.01 degree and 0.1 nT.
        EXPECT_NEAR(e.mDeclination, f[4].toDouble(), 0.0051) << line.toStdString();
        // Rounding to 0.01 can be off by 0.005 and rounding to 0.1 by 0.05. The small extra in
        // 0.0051 and 0.051 covers values that fall on the rounding edge.
        EXPECT_NEAR(e.mInclination, f[5].toDouble(), 0.0051) << line.toStdString();
        EXPECT_NEAR(e.mNorth, f[6].toDouble(), 0.051) << line.toStdString();
        EXPECT_NEAR(e.mEast, f[7].toDouble(), 0.051) << line.toStdString();
        EXPECT_NEAR(e.mDown, f[8].toDouble(), 0.051) << line.toStdString();
        ++points;
    }
    // Without the count, a file holding only comments would pass with nothing compared.
    EXPECT_EQ(points, 18);
}

// With g10 alone the field lies in the meridian plane, so east is zero at every longitude. The
// coefficient must be negative: at the equator north is -g10, here +30000, which gives declination
// 0, while a positive g10 would give 180. The latitudes stop short of the poles, where north has
// no single direction.
TEST(WorldMagneticModelTest, AnAxialDipolePointsNorthEverywhere)
{
    const auto wmm = IMagneticModel::Create();
    const MagneticModelCoefficients model =
        Read(ModelFile(QStringLiteral("axial.cof"), 2025.0, {QStringLiteral("  1  0  -30000.0  0.0  0.0  0.0")}));
    for (double latitude : {-75.0, -30.0, 0.0, 12.5, 60.0, 85.0}) {
        for (double longitude : {-170.0, -45.0, 0.0, 90.0, 179.0}) {
            const GeomagneticElements e = wmm->Geomag(model, longitude, latitude, 0.3);
            EXPECT_NEAR(e.mDeclination, 0.0, 1e-9) << latitude << " " << longitude;
            EXPECT_NEAR(e.mEast, 0.0, 1e-6);
        }
    }
}

// A dipole of g10, g11, h11 in the geocentric frame: the field's north, east and down components there, turned into
// the geodetic frame by the difference of the two latitudes.
double TiltedDipoleDeclination(double g10, double g11, double h11, double longitude, double latitude)
{
    // WGS84 at height 0: geocentric latitude and radius.
    const double a = 6378137.0;
    const double f = 1 / 298.257223563;
    const double e2 = f * (2 - f);
    const double phi = latitude * kPi / 180;
    const double lambda = longitude * kPi / 180;
    // Radius of curvature across the meridian: equal to a at the equator and growing towards the
    // poles. A height would have to be added to it in p and z, so the formula holds at height 0
    // only.
    const double nu = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const double p = nu * std::cos(phi);
    const double z = nu * (1 - e2) * std::sin(phi);
    const double r = std::hypot(p, z);
    // The geocentric latitude is the smaller one in size, except at the equator and poles where
    // both agree: geodetic 45 becomes about 44.81.
    const double phiC = std::atan2(z, p);
    const double theta = kPi / 2 - phiC;
    // A dipole falls off with the cube of the distance, measured against the model's reference
    // radius of 6371200 m. The factor scales all three components alike, so it cancels in the
    // declination.
    const double k = std::pow(6371200.0 / r, 3);
    const double tilt = g11 * std::cos(lambda) + h11 * std::sin(lambda);
    const double bTheta = k * (g10 * std::sin(theta) - tilt * std::cos(theta));
    // The sine of theta from the potential cancels against the one in the derivative, so nothing
    // is divided by zero at a pole.
    const double bPhi = k * (g11 * std::sin(lambda) - h11 * std::cos(lambda));
    const double bR = 2 * k * (g10 * std::cos(theta) + tilt * std::sin(theta));
    // Theta grows southwards and r outwards, hence both signs turn for north and down.
    const double northC = -bTheta;
    const double downC = -bR;
    const double psi = phiC - phi;
    // The turn is about the east axis, so bPhi needs no change.
    const double north = northC * std::cos(psi) - downC * std::sin(psi);
    return std::atan2(bPhi, north) * 180 / kPi;
}

TEST(WorldMagneticModelTest, ATiltedDipoleMatchesItsClosedForm)
{
    const auto wmm = IMagneticModel::Create();
    const double g10 = -29000.0;
    const double g11 = -1500.0;
    const double h11 = 4500.0;
    const MagneticModelCoefficients model = Read(ModelFile(
        QStringLiteral("tilted.cof"), 2025.0,
        {QStringLiteral("  1  0  %1  0.0  0.0  0.0").arg(g10), QStringLiteral("  1  1  %1  %2  0.0  0.0").arg(g11).arg(h11)}));
    for (double latitude : {-60.0, -20.0, 0.0, 33.0, 45.0, 70.0}) {
        for (double longitude : {-120.0, -10.0, 0.0, 75.0, 160.0}) {
            const GeomagneticElements e = wmm->Geomag(model, longitude, latitude, 0.0);
            EXPECT_NEAR(e.mDeclination, TiltedDipoleDeclination(g10, g11, h11, longitude, latitude), 1e-6)
                << latitude << " " << longitude;
        }
    }
}

TEST(WorldMagneticModelTest, MovingTheModelInTimeAddsItsSecularVariation)
{
    const auto wmm = IMagneticModel::Create();
    // Five years of drift give the second file: -29351.8 + 5 * 12.0 = -29291.8, and 4545.4 - 5 *
    // 21.5 = 4437.9.
    const MagneticModelCoefficients drifting = Read(ModelFile(
        QStringLiteral("drifting.cof"), 2025.0,
        {QStringLiteral("  1  0  -29351.8  0.0  12.0  0.0"), QStringLiteral("  1  1  -1410.8  4545.4  9.7  -21.5"),
         QStringLiteral("  2  1  2951.1  -3133.6  -5.2  -27.7")}));
    const MagneticModelCoefficients moved = Read(ModelFile(
        QStringLiteral("moved.cof"), 2030.0,
        {QStringLiteral("  1  0  -29291.8  0.0  0.0  0.0"), QStringLiteral("  1  1  -1362.3  4437.9  0.0  0.0"),
         QStringLiteral("  2  1  2925.1  -3272.1  0.0  0.0")}));
    const MagneticModelCoefficients later = wmm->TimelyModify(drifting, 2030.0);
    // This file has zero rates and is already at 2030, so the step changes no coefficient.
    const MagneticModelCoefficients atEpoch = wmm->TimelyModify(moved, 2030.0);
    for (double latitude : {-40.0, 10.0, 55.0}) {
        const GeomagneticElements a = wmm->Geomag(later, 25.0, latitude, 1.0);
        const GeomagneticElements b = wmm->Geomag(atEpoch, 25.0, latitude, 1.0);
        EXPECT_NEAR(a.mDeclination, b.mDeclination, 1e-9);
        EXPECT_NEAR(a.mTotal, b.mTotal, 1e-6);
    }
}

TEST(WorldMagneticModelTest, MalformedFilesAreRefusedAndLeaveTheModelAlone)
{
    const QString end = QStringLiteral("999999999999999999999999999999999999999999999999\n");
    const QString header = QStringLiteral("    2025.0            WMM-2025     11/13/2024\n");
    const QString row = QStringLiteral("  1  0  -29351.8       0.0       12.0        0.0\n");
    struct Case
    {
        const char* name;
        QString text;
    };
    // Each text breaks one rule. The "inf" row matters because many number parsers accept it, so
    // parsing alone does not refuse it.
    const Case cases[] = {
        {"empty", QString()},
        {"no rows", header + end},
        {"no end line", header + row},
        {"header without a name", QStringLiteral("2025.0\n") + row + end},
        {"header not a number", QStringLiteral("WMM 2025\n") + row + end},
        {"order above degree", header + QStringLiteral("  1  2  1.0  0.0  0.0  0.0\n") + end},
        {"degree 0", header + QStringLiteral("  0  0  1.0  0.0  0.0  0.0\n") + end},
        {"degree beyond any model", header + QStringLiteral("  100000  0  1.0  0.0  0.0  0.0\n") + end},
        {"short row", header + QStringLiteral("  1  0  1.0  0.0  0.0\n") + end},
        {"not a number", header + QStringLiteral("  1  0  1.0  x  0.0  0.0\n") + end},
        {"not finite", header + QStringLiteral("  1  0  inf  0.0  0.0  0.0\n") + end},
    };
    const auto wmm = IMagneticModel::Create();
    MagneticModelCoefficients model;
    model.mModelName = QStringLiteral("kept");
    // The same model goes through all cases, so its name reveals any read that writes to it before
    // the whole file is accepted.
    for (const Case& c : cases) {
        EXPECT_FALSE(wmm->ReadModel(WriteFile(QStringLiteral("bad.cof"), c.text), model)) << c.name;
        EXPECT_EQ(model.mModelName, QStringLiteral("kept")) << c.name;
    }
    EXPECT_FALSE(wmm->ReadModel(OstranaTest::TempRoot() + QStringLiteral("/missing.cof"), model));
}

TEST(WorldMagneticModelTest, DatesBecomeDecimalYears)
{
    // Arguments are day, month, year. The fraction is the days already past over the length of the
    // year: 2 July follows 181 days plus 1, so 182 of 365, or 183 of 366 in a leap year.
    EXPECT_DOUBLE_EQ(IMagneticModel::DateToYear(1, 1, 2025), 2025.0);
    EXPECT_DOUBLE_EQ(IMagneticModel::DateToYear(2, 7, 2025), 2025.0 + 182.0 / 365.0);
    EXPECT_DOUBLE_EQ(IMagneticModel::DateToYear(2, 7, 2024), 2024.0 + 183.0 / 366.0);
    EXPECT_DOUBLE_EQ(IMagneticModel::DateToYear(31, 12, 2028), 2028.0 + 365.0 / 366.0);
    // A date that does not exist yields 0.0, which callers can tell from a real year.
    EXPECT_EQ(IMagneticModel::DateToYear(30, 2, 2025), 0.0);
}

} // namespace
