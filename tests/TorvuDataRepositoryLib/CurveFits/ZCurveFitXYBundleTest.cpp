// The fit engine on the repository's own x/y bundle, reporting to a real
// curve-fit bundle: collection through the bundle's reads, error bars from
// the bundle's error settings and the completion as the bundle's event.
#include "CurveFits/FitParams.h"
#include "Bundles/BundleFixture.h"

#include "Bundles/ZDataBundleCurveFit.h"
#include "CurveFitProbe.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "FakeBundleOwner.h"
#include "TestEnvironment.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

namespace CurveFit = ZData::CurveFit;

// Points, then UseModel, then FitAndWait is the usual order of a test. mFit reports to mCurve, so
// a fit run by mFit ends as a CurveFitComplete event of mCurve, and OnChanged counts it. The last
// test lets mCurve fit by itself and waits on the same counter.
class CurveFitOnXYBundleTest : public BundleTest
{
protected:
    void SetUp() override
    {
        BundleTest::SetUp();
        mCurve = std::make_unique<ZDataBundleCurveFit>(&mOwner);
        mCurve->BundleDataChangedEvent.Subscribe(
            ZTwoArgDelegate<CurveFitOnXYBundleTest, CurveFitOnXYBundleTest, ZData::IDataBundle&,
                            ZData::ZBundleDataChangedEventArgs&>(this, &CurveFitOnXYBundleTest::OnChanged));
        mFit = std::make_unique<CurveFitProbe>(mCurve.get());
    }
    void TearDown() override
    {
        // mFit was built on mCurve's address, so it goes first. The points bundle is released once
        // neither fit object is left to read it, and before the base class tears down. mPoints is
        // null when Points never ran.
        mFit.reset();
        mCurve.reset();
        if (mPoints)
            mRepository->ReleaseBundleInterface(mPoints);
        BundleTest::TearDown();
    }
    void OnChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args)
    {
        // The same event also carries other bundle actions. Counting those would end the wait
        // before the fit has finished.
        if (args.mBundleAction == ZData::BundleDataChangeAction::CurveFitComplete)
            ++mCompletions;
    }

    // The x/y bundle of two measurements sampled at the times 0, 1, 2 ...
    void Points(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        auto* x = AddTimed();
        auto* y = AddTimed();
        // The sets of one run share their identifier.
        const ExperimentUID run = QUuid::createUuid();
        ZDataSet* xSet = x->AddRun(1, 0.0, run);
        ZDataSet* ySet = y->AddRun(1, 0.0, run);
        // The loop runs over xs, so ys needs at least as many values. The index serves as the time
        // in both sets, which lets sample i of x pair with sample i of y.
        for (size_t i = 0; i < xs.size(); ++i) {
            ASSERT_EQ(xSet->AppendDataValue(ZDataValue(double(i)), ZDataValue(xs[i])), ZData::DataError::NoError);
            ASSERT_EQ(ySet->AppendDataValue(ZDataValue(double(i)), ZDataValue(ys[i])), ZData::DataError::NoError);
        }
        mPoints = mRepository->CreateDataBundle2D(&mOwner);
        ASSERT_NE(mPoints, nullptr);
        // Input 0 is x and input 1 is y; the error settings of the weighted test address y by that
        // 1.
        mPoints->ConnectInputToData(0, x->GetDataToken());
        mPoints->ConnectInputToData(1, y->GetDataToken());
        mPoints->CompleteAlignment(0xFFFFFFFFu, false);
        // A size equal to the number of samples shows that each x found its y before the fit reads
        // the pairs.
        ASSERT_EQ(mPoints->GetAlignedDataSize(), unsigned(xs.size()));
        mFit->SetInputBundle(mPoints);
    }
    void UseModel(CurveFit::Func type, int order, const QVector<CurveFit::Params>& params)
    {
        // mModel keeps the function alive, as mFit is handed only a raw pointer. Order 2 makes the
        // polynomial a line with two parameters; the exponential tests pass 0 and three
        // parameters.
        mModel.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        mModel->SetOrder(order);
        mFit->SetActiveFunction(mModel.get());
        mFit->SetParams(params);
    }
    bool FitAndWait()
    {
        // The count is taken before the start, so a completion that arrives at once is still seen.
        // Comparing with it, not with zero, lets a test fit more than once.
        const int before = mCompletions;
        mFit->EvaluateFit(true);
        return OstranaTest::WaitUntil([&] { return mCompletions > before; });
    }

    FakeBundleOwner mOwner;
    std::unique_ptr<ZDataBundleCurveFit> mCurve;
    std::unique_ptr<CurveFitProbe> mFit;
    // Members are destroyed in reverse order, which would take the model before mFit; TearDown has
    // already reset mFit by then.
    std::unique_ptr<ZData::IDataCurveFitFunction> mModel;
    // Made by the repository and given back through ReleaseBundleInterface, never deleted here.
    ZData::IDataBundle2D* mPoints = nullptr;
    int mCompletions = 0;

private:
};

TEST_F(CurveFitOnXYBundleTest, ALineThroughOneXIsInvalidWithPositiveCorrelation)
{
    // With each x at 1 the slope's denominator n·Σx² − (Σx)² is 3·3 − 9 = 0, so no line can be
    // solved. The fit still completes, with the error set and the correlation at exactly 1.
    Points({1, 1, 1}, {1, 2, 3});
    UseModel(CurveFit::Polynomial, 2, FitParams({5, 5}));
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(mFit->GetLastError(), CurveFit::InvalidInput);
    EXPECT_EQ(mFit->GetLinearCorrelationCoefficient(), 1.0);
}

TEST_F(CurveFitOnXYBundleTest, AWeightedLineWithoutErrorBarsUsesTheDoubleEpsilon)
{
    Points({0, 1, 2, 3}, {1, 3, 5, 8});
    // Error bars of y of zero on both sides.
    mPoints->SetErrorUncertaintyType(1, ZData::ErrorUncertaintyType::FixedValue);
    mPoints->SetErrorUncertainty(1, ZData::ErrorUncertaintyValue::Upper, 0.0);
    mPoints->SetErrorUncertainty(1, ZData::ErrorUncertaintyValue::Lower, 0.0);
    ASSERT_EQ(mPoints->GetErrorUncertaintyValueAtIndexFromInput(1, 2, ZData::ErrorUncertaintyValue::Upper), 0.0);
    UseModel(CurveFit::Polynomial, 2, FitParams({0, 0}));
    mModel->SetWeighted(true);
    ASSERT_TRUE(FitAndWait());
    const double eps = 2.220446049250313e-16;
    const auto p = mFit->GetParams();
    // A weight of 1/σ² has no value at σ = 0, so epsilon takes the place of σ. For x = 0..3, n =
    // 4, Σx = 6 and Σx² = 14, the denominator is 4·14 − 36 = 20, giving eps·√(4/20) for the slope
    // p[1] and eps·√(14/20) for the intercept p[0]. The ratio is compared because both numbers are
    // near 1e-16, where an absolute tolerance of 1e-12 would accept nearly anything.
    EXPECT_NEAR(p[1].uncertainty / (eps * std::sqrt(4.0 / 20.0)), 1.0, 1e-12);
    EXPECT_NEAR(p[0].uncertainty / (eps * std::sqrt(14.0 / 20.0)), 1.0, 1e-12);
}

TEST_F(CurveFitOnXYBundleTest, AllParametersFixedGivesThree)
{
    Points({0, 1, 2}, {3, 2, 2});
    QVector<CurveFit::Params> params = FitParams({1, 2, 1});
    // No parameter is left free to move, yet the fit must still send its completion or FitAndWait
    // fails.
    for (CurveFit::Params& p : params)
        p.fixed = true;
    UseModel(CurveFit::ExponentialNatural, 0, params);
    ASSERT_TRUE(FitAndWait());
    EXPECT_EQ(mFit->GetLastError(), CurveFit::BothConverged);
}

TEST_F(CurveFitOnXYBundleTest, CancellingGivesElevenAndACompletion)
{
    std::vector<double> xs, ys;
    for (int i = 0; i < 40; ++i) {
        xs.push_back(i * 0.1);
        ys.push_back(0.5 + 3.0 * std::exp(-0.8 * xs.back()));
    }
    Points(xs, ys);
    // The start values lie away from the curve's 0.5, 3 and 0.8, so the fit is still at work at
    // its third evaluation.
    UseModel(CurveFit::ExponentialNatural, 0, FitParams({1, 1, 1}));
    std::atomic<bool> reached{false};
    std::atomic<bool> release{false};
    // The hook holds the fit inside its third evaluation. It runs on another thread than the test,
    // which meanwhile waits for reached; hence the atomics.
    mFit->afterEvaluation = [&](int evaluations) {
        if (evaluations == 3) {
            reached = true;
            while (!release)
                QThread::usleep(100);
        }
    };
    mFit->EvaluateFit(true);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return bool(reached); }));
    // Cancelling comes before the release. The other way round, the fit could converge before it
    // saw the request.
    mFit->CancelFit();
    release = true;
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mCompletions >= 1; }));
    EXPECT_EQ(mFit->GetLastError(), CurveFit::Stopped);
}

TEST_F(CurveFitOnXYBundleTest, TheCurveBundleFitsTheBundlesPoints)
{
    Points({0, 1, 2, 3}, {1.1, 2.9, 5.1, 6.9});
    mCurve->SetInputBundle(mPoints);
    std::unique_ptr<ZData::IDataCurveFitFunction> line(
        ZData::IDataCurveFitFunction::CreateCurveFitFunc(CurveFit::Polynomial));
    line->SetOrder(2);
    mCurve->SetFunction(line.get());
    mCurve->SetParams(FitParams({0, 0}));
    EXPECT_EQ(mCurve->GetInputBundleID(), mPoints->GetBundleID());
    const int before = mCompletions;
    mCurve->EvaluateFit();
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mCompletions > before; }));
    EXPECT_EQ(mCurve->GetLastError(), CurveFit::SumOfSquaresUnderflow);
    // Σy = 16 and Σxy = 33.8 give a slope of (4·33.8 − 6·16)/20 = 1.96 and an intercept of (16 −
    // 1.96·6)/4 = 1.06, hence 3.02 at x = 1 below.
    EXPECT_NEAR(mCurve->GetParams()[1].value, 1.96, 1e-12);
    ZDataValue y;
    EXPECT_EQ(mCurve->EvaluateAt(ZDataValue(1.0), y), ZData::DataError::NoError);
    EXPECT_NEAR(y.GetValue(), 3.02, 1e-12);
    mCurve->SetInputBundle(nullptr);
}

} // namespace
