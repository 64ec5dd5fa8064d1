// The curve-fit bundle: the curve it answers, its events and what it passes
// to its fit engine, on a real x/y bundle.
#include "CurveFits/FitParams.h"
#include "Bundles/BundleFixture.h"
#include "FakeBundleOwner.h"

#include "Bundles/ZDataBundleCurveFit.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "CurveFits/ZCurveFit.h"

#include <QDomDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

namespace CurveFit = ZData::CurveFit;

// This thread receives the engine's results, as the data-engine thread does.
class CurveFitBundleTest : public BundleTest
{
protected:
    // The base fixture comes first because it prepares the repository side the tests rely on. Both
    // events are subscribed before a test runs, so nothing the bundle raises later is missed.
    void SetUp() override
    {
        BundleTest::SetUp();
        mCurve = std::make_unique<ZDataBundleCurveFit>(&mOwner);
        mCurve->BundleDataChangedEvent.Subscribe(
            ZTwoArgDelegate<CurveFitBundleTest, CurveFitBundleTest, ZData::IDataBundle&,
                            ZData::ZBundleDataChangedEventArgs&>(this, &CurveFitBundleTest::OnChanged));
        mCurve->CurveFitProgressEvent.Subscribe(
            ZTwoArgDelegate<CurveFitBundleTest, CurveFitBundleTest, ZData::IDataBundleCurveFit&,
                            ZData::ZCurveFitBundleProgressEventArgs&>(this, &CurveFitBundleTest::OnProgress));
    }
    // The curve bundle goes first, before the model and the base fixture. Left to member order,
    // mModel would be destroyed ahead of mCurve, which was given a plain pointer to it.
    void TearDown() override
    {
        mCurve.reset();
        BundleTest::TearDown();
    }

    // The arguments arrive by reference, so a copy is stored and can be read after the event is
    // over.
    void OnChanged(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs& args) { mChanges.append(args); }
    void OnProgress(ZData::IDataBundleCurveFit&, ZData::ZCurveFitBundleProgressEventArgs& args)
    {
        mProgress.append(args.mProgress);
        mProgressErrors.append(args.mLastError);
    }

    // Sets the order before handing the model over and the parameters last. SetFunction gets a
    // plain pointer while mModel keeps ownership, so the model has to live as long as the bundle
    // may evaluate it.
    void UseModel(CurveFit::Func type, int order, const QVector<CurveFit::Params>& params)
    {
        mModel.reset(ZData::IDataCurveFitFunction::CreateCurveFitFunc(type));
        mModel->SetOrder(order);
        mCurve->SetFunction(mModel.get());
        mCurve->SetParams(params);
    }
    FakeBundleOwner mOwner;
    std::unique_ptr<ZDataBundleCurveFit> mCurve;
    std::unique_ptr<ZData::IDataCurveFitFunction> mModel;
    QList<ZData::ZBundleDataChangedEventArgs> mChanges;
    QList<unsigned int> mProgress;
    QList<quint32> mProgressErrors;

private:
};

// The missing model is not reported through the error code: the call returns NoError and only the
// value DBL_MAX shows it. The other getters answer with zero or empty defaults.
TEST_F(CurveFitBundleTest, WithoutAModelTheCurveIsTheLargestDouble)
{
    ZDataValue y;
    EXPECT_EQ(mCurve->EvaluateAt(ZDataValue(2.0), y), ZData::DataError::NoError);
    EXPECT_EQ(y.GetValue(), DBL_MAX);
    EXPECT_EQ(mCurve->GetFunctionParameterCount(), 0u);
    EXPECT_EQ(mCurve->GetFunctionType(), CurveFit::Func(0));
    EXPECT_EQ(mCurve->GetInputBundleID(), ExperimentUID());
    EXPECT_EQ(mCurve->GetIndependentSymbolName(), QString());
}

TEST_F(CurveFitBundleTest, ACurveThatIsNotFiniteGivesAnEmptyValue)
{
    // 1 + 1 / (x - 2): infinite at 2; 1 + 0 / (x - 2): NaN there.
    UseModel(CurveFit::Inverse, 0, FitParams({1.0, 1.0, 2.0}));
    ZDataValue y;
    EXPECT_EQ(mCurve->EvaluateAt(ZDataValue(3.0), y), ZData::DataError::NoError);
    EXPECT_DOUBLE_EQ(y.GetValue(), 2.0);
    // Infinity and NaN are no errors either. The caller has to test the value for emptiness, since
    // the return code is the same as for the finite point at 3, where 1 + 1 / (3 - 2) gives 2.
    EXPECT_EQ(mCurve->EvaluateAt(ZDataValue(2.0), y), ZData::DataError::NoError);
    EXPECT_TRUE(y.IsEmpty());
    // Only the parameters are replaced; the model set before stays in use.
    mCurve->SetParams(FitParams({1.0, 0.0, 2.0}));
    EXPECT_EQ(mCurve->EvaluateAt(ZDataValue(2.0), y), ZData::DataError::NoError);
    EXPECT_TRUE(y.IsEmpty());
    EXPECT_EQ(mCurve->GetFunctionParameterCount(), 3u);
    EXPECT_EQ(mCurve->GetFunctionType(), CurveFit::Inverse);
}

// Calls the completion callback directly, without a fit having run. The event concerns the whole
// curve and no particular rows, so the row range is 0 to 0 and the aligned index is the largest
// unsigned value.
TEST_F(CurveFitBundleTest, TheEnginesCompletionIsACurveFitCompleteEvent)
{
    mCurve->CurveFitFinished();
    ASSERT_EQ(mChanges.size(), 1);
    const ZData::ZBundleDataChangedEventArgs& done = mChanges.last();
    EXPECT_EQ(done.mBundleAction, ZData::BundleDataChangeAction::CurveFitComplete);
    EXPECT_EQ(done.mAlignedIndex, 4294967295u);
    EXPECT_EQ(done.mFirstIndex, 0u);
    EXPECT_EQ(done.mLastIndex, 0u);
    EXPECT_EQ(done.mValueAction, ZData::DataValueChangeAction::Modified);
    EXPECT_EQ(done.mSourceAction, ZData::DataValueChangeAction::Modified);
}

TEST_F(CurveFitBundleTest, ProgressCarriesTheLastOutcome)
{
    mCurve->UpdateProgress(7);
    ASSERT_EQ(mProgress.size(), 1);
    EXPECT_EQ(mProgress[0], 7u);
    // No fit has run yet, so the outcome sent along with the progress is still NoResult.
    EXPECT_EQ(mProgressErrors[0], quint32(CurveFit::NoResult));
}

// Restoring stores the parameters, uncertainties included, together with the outcome, and starts
// no fit: IsFitting stays false and no change event is raised.
TEST_F(CurveFitBundleTest, SavedResultsComeBackWithoutAFit)
{
    QVector<CurveFit::Params> params = FitParams({1.5, -2.0});
    params[1].uncertainty = 0.25;
    mCurve->SetResultsFromOpen(params, CurveFit::BothConverged);
    EXPECT_FALSE(mCurve->IsFitting());
    EXPECT_EQ(mCurve->GetLastError(), CurveFit::BothConverged);
    ASSERT_EQ(mCurve->GetParams().size(), 2);
    EXPECT_EQ(mCurve->GetParams()[1].uncertainty, 0.25);
    // The bundle writes and reads nothing of its own.
    QDomDocument document;
    QDomElement element = document.createElement("Bundle");
    mCurve->Save(element);
    EXPECT_TRUE(element.attributes().isEmpty());
    EXPECT_TRUE(element.firstChild().isNull());
    // Opening an element without content must not reset what was restored before, so the outcome
    // is checked again afterwards.
    mCurve->Open(element);
    EXPECT_EQ(mCurve->GetLastError(), CurveFit::BothConverged);
    EXPECT_TRUE(mChanges.isEmpty());
}

// A curve is evaluated at an x and not read by row, so reading a range is an invalid operation.
// Adding an input is refused with the largest unsigned value and a selection comes back empty.
TEST_F(CurveFitBundleTest, TheCurveHasNoRows)
{
    EXPECT_EQ(mCurve->GetBundleType(), 4);
    QVector<ZDataValue> xs, ys;
    unsigned int count = 5;
    EXPECT_EQ(mCurve->GetDataPointRangeAtIndex(0, count, xs, ys), ZData::DataError::InvalidOperation);
    EXPECT_EQ(mCurve->AddDataInput(ZDataToken()), 4294967295u);
    EXPECT_TRUE(mCurve->AddSelection(0).IsEmpty());
    mCurve->SetMaxIterations(77);
    EXPECT_EQ(mCurve->GetMaxIterations(), 77u);
    mCurve->SetIgnorePreviewData(true);
    EXPECT_TRUE(mCurve->GetIgnorePreviewData());
}

} // namespace

namespace {

TEST_F(CurveFitBundleTest, TheRepositoryMakesAndHoldsCurveFitBundles)
{
    ZData::IDataBundleCurveFit* made = mRepository->CreateDataBundleCurveFit(&mOwner);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetBundleType(), 4);
    EXPECT_NE(mRepository->GetIBundleDetailInterface(made), nullptr);
    // After the release the pointer serves only as a key for the lookup, which must no longer find
    // it. It is not dereferenced again.
    mRepository->ReleaseBundleInterface(made);
    EXPECT_EQ(mRepository->GetIBundleDetailInterface(made), nullptr);
}

} // namespace
