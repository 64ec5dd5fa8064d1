#include "Numerics/ZDerivativeCalculator.h"

#include <QDebug>

const double ZDerivativeCalculator::SavitskyGolay1st5[5] = {
    1.0 / 12.0, -8.0 / 12.0, 0.0, 8.0 / 12.0, -1.0 / 12.0};
const double ZDerivativeCalculator::SavitskyGolay1st7[7] = {
    22.0 / 252.0, -67.0 / 252.0, -58.0 / 252.0, 0.0, 58.0 / 252.0, 67.0 / 252.0, -22.0 / 252.0};
const double ZDerivativeCalculator::SavitskyGolay1st9[9] = {
    86.0 / 1188.0, -142.0 / 1188.0, -193.0 / 1188.0, -126.0 / 1188.0, 0.0,
    126.0 / 1188.0, 193.0 / 1188.0, 142.0 / 1188.0, -86.0 / 1188.0};
const double ZDerivativeCalculator::SavitskyGolay1st11[11] = {
    0.0582750583, -0.0571095571, -0.1033411033, -0.0977078477, -0.0574980575, 0.0,
    0.0574980575, 0.0977078477, 0.1033411033, 0.0571095571, -0.0582750583};
const double ZDerivativeCalculator::SavitskyGolay1st13[13] = {
    0.0471611722, -0.0274725275, -0.0656843157, -0.0747585748, -0.0619796870, -0.0346320346, 0.0,
    0.0346320346, 0.0619796870, 0.0747585748, 0.0656843157, 0.0274725275, -0.0471611722};

namespace {

struct SpanRange
{
    int minimum;
    int maximum;
    bool odd;
};

SpanRange RangeOf(ZDerivativeAlgorithm::Enum algorithm)
{
    switch (algorithm) {
    case ZDerivativeAlgorithm::TorvuLegacy: return {2, 128, true};
    case ZDerivativeAlgorithm::Averaging: return {2, 128, false};
    case ZDerivativeAlgorithm::SavitskyGolay: return {5, 13, true};
    case ZDerivativeAlgorithm::Vernier: return {3, 13, true};
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: return {3, 128, false};
    }
    return {3, 128, false};
}

const double* SavitskyGolayCoefficients(int points)
{
    switch (points) {
    case 5: return ZDerivativeCalculator::SavitskyGolay1st5;
    case 7: return ZDerivativeCalculator::SavitskyGolay1st7;
    case 9: return ZDerivativeCalculator::SavitskyGolay1st9;
    case 11: return ZDerivativeCalculator::SavitskyGolay1st11;
    case 13: return ZDerivativeCalculator::SavitskyGolay1st13;
    default: return nullptr;
    }
}

} // namespace

int ForceSpanRange(ZDerivativeAlgorithm::Enum algorithm, int span)
{
    const SpanRange range = RangeOf(algorithm);
    int result = span < range.minimum ? range.minimum : (span > range.maximum ? range.maximum : span);
    if (range.odd && span % 2 == 0) {
        result |= 1;
        // Making an even maximum odd must not leave the range.
        if (result > range.maximum)
            result -= 2;
    }
    if (result != span) {
        qDebug().noquote() << QString("%1 Forcing span = %2")
                                  .arg(ZDerivativeCalculator::GetDerivativeString(algorithm))
                                  .arg(result);
    }
    return result;
}

ZDerivativeCalculator::ZDerivativeCalculator()
    : mPrefillEnabled(false)
    , mForceAlignment(false)
    , mAlgorithm(ZDerivativeAlgorithm::Averaging)
    , mOrder(ZDerivativeOrder::Default)
    , mSpan(3)
    , mAlignmentOffset(0)
    , mCoefficients(nullptr)
{
}

QString ZDerivativeCalculator::GetDerivativeString(ZDerivativeAlgorithm::Enum algorithm)
{
    switch (algorithm) {
    case ZDerivativeAlgorithm::TorvuLegacy: return QStringLiteral("Torvu Legacy");
    case ZDerivativeAlgorithm::Averaging: return QStringLiteral("Averaging");
    case ZDerivativeAlgorithm::SavitskyGolay: return QStringLiteral("Savitsky-Golay");
    case ZDerivativeAlgorithm::Vernier: return QStringLiteral("Vernier");
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: return QStringLiteral("Torvu Calculator Legacy");
    }
    return QStringLiteral("unknown");
}

void ZDerivativeCalculator::SetDerivativeAlgorithm(ZDerivativeAlgorithm::Enum algorithm)
{
    if (algorithm == mAlgorithm)
        return;
    mAlgorithm = algorithm;
    Reset();
}

void ZDerivativeCalculator::SetDerivativeOrder(ZDerivativeOrder::Enum order)
{
    if (order == mOrder)
        return;
    mOrder = order;
    Reset();
}

void ZDerivativeCalculator::SetDerivativeSpan(int span)
{
    if (span > 1 && span != mSpan) {
        mSpan = span;
        mAlignmentOffset = (mForceAlignment && span % 2 == 1) ? span / 2 : 0;
    }
    Reset();
}

void ZDerivativeCalculator::SetForceAlignment(bool force)
{
    mForceAlignment = force;
    mAlignmentOffset = (mForceAlignment && mSpan % 2 == 1) ? mSpan / 2 : 0;
}

void ZDerivativeCalculator::SetEnablePrefill(bool enable)
{
    mPrefillEnabled = enable;
}

void ZDerivativeCalculator::Reset()
{
    mPoints.clear();
    mSpan = ForceSpanRange(mAlgorithm, mSpan);
    mCoefficients = nullptr;
    if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay) {
        mCoefficients = SavitskyGolayCoefficients(mSpan);
        if (!mCoefficients)
            mCoefficients = SavitskyGolay1st5;
    }
}

bool ZDerivativeCalculator::CalculateDerivative(const ZPointEx<double>& in, ZPointEx<double>& out)
{
    mPoints.push_back(in);
    // The buffer never holds more than a window.
    const size_t limit = size_t(mSpan > 1 ? mSpan : 1);
    if (mPoints.size() > limit)
        mPoints.erase(mPoints.begin(), mPoints.end() - long(limit));

    const int n = int(mPoints.size());
    int w = mSpan;
    if (n < mSpan) {
        if (!mPrefillEnabled)
            return false;
        const bool matches = mSpan % 2 == 0 ? (n >= 2 && n % 2 == 0) : (n >= 3 && n % 2 == 1);
        if (!matches)
            return false;
        w = n;
    }
    if (!Compute(w, out))
        return false;
    if (n >= mSpan)
        mPoints.erase(mPoints.begin());
    return true;
}

bool ZDerivativeCalculator::Compute(int w, ZPointEx<double>& out) const
{
    if (w < 2 || w > int(mPoints.size()))
        return false;
    const ZPointEx<double>* p = mPoints.data();
    const double meanStep = (p[w - 1].x - p[0].x) / (w - 1);
    double y = 0.0;
    switch (mAlgorithm) {
    case ZDerivativeAlgorithm::Averaging: {
        const int h = w / 2;
        const int m = (w + 1) / 2;
        const int lowerEnd = w % 2 == 1 ? h : h - 1;
        double upper = 0.0;
        double lower = 0.0;
        for (int i = h; i < w; ++i)
            upper += p[i].y;
        for (int i = 0; i <= lowerEnd; ++i)
            lower += p[i].y;
        y = (upper / m - lower / m) / (h * meanStep);
        break;
    }
    case ZDerivativeAlgorithm::SavitskyGolay: {
        if (w % 2 == 0 || w < 5 || w > 13)
            return false;
        const double* c = (w == mSpan && mCoefficients) ? mCoefficients : SavitskyGolayCoefficients(w);
        double sum = 0.0;
        for (int i = 0; i < w; ++i)
            sum += c[i] * p[i].y;
        y = sum / meanStep;
        break;
    }
    case ZDerivativeAlgorithm::Vernier: {
        if (w % 2 == 0 || w < 3 || w > 13)
            return false;
        const int h = (w - 1) / 2;
        double sum = 0.0;
        for (int k = 1; k <= h; ++k)
            sum += (h + 1 - k) * (p[h + k].y - p[h - k].y) / (p[h + k].x - p[h - k].x);
        y = sum / (h * (h + 1) / 2.0);
        break;
    }
    case ZDerivativeAlgorithm::TorvuCalculatorLegacy: {
        const int h = w / 2;
        double numerator = 0.0;
        double denominator = 0.0;
        for (int i = 0; i < w; ++i) {
            const double d = p[i].x - p[h].x;
            numerator += d * p[i].y;
            denominator += d * d;
        }
        y = numerator / denominator;
        break;
    }
    case ZDerivativeAlgorithm::TorvuLegacy:
    default:
        y = (p[w - 1].y - p[0].y) / (p[w - 1].x - p[0].x);
        break;
    }

    // A window too short for the aligned sample reports its mid-point.
    if (mAlignmentOffset > 0 && mAlignmentOffset < w)
        out.x = p[mAlignmentOffset].x;
    else
        out.x = (p[0].x + p[w - 1].x) / 2.0;
    out.y = y;
    return true;
}

bool ZDerivativeCalculator::Finalize(ZPointEx<double>& out)
{
    const size_t needed = mOrder == ZDerivativeOrder::Second ? 5 : 3;
    if (mPoints.size() < needed)
        return false;
    mPoints.erase(mPoints.begin());
    const int configuredSpan = mSpan;
    const double* configuredCoefficients = mCoefficients;
    mSpan = int(mPoints.size());
    // The shrunk window takes the weights of its own length.
    if (mAlgorithm == ZDerivativeAlgorithm::SavitskyGolay)
        mCoefficients = SavitskyGolayCoefficients(mSpan);
    const ZPointEx<double> newest = mPoints.back();
    mPoints.pop_back();
    const bool result = CalculateDerivative(newest, out);
    mSpan = configuredSpan;
    mCoefficients = configuredCoefficients;
    return result;
}
