/*
 * Checks a storage that holds no values and works out y on request from a saved expression. The
 * fixture starts the calculation manager, registers the measurement the formula reads, then parses
 * and saves the formula, so the tests receive a ready expression pointer. One test follows
 * evaluation up to the point where the expression loses its content; the other covers a clone,
 * which comes without the expression, and the saved epsilon.
 */
#include "Storage/ZEvaluationCache.h"

#include "FakeCalculationRepository.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcContainerManager.h"

#include <QDomDocument>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

using ZData::DataError;

namespace {

// A calculation of the running calculator, y = [A] * 2 + 1 over one measurement.
class EvaluationCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZCalcManager::Start();
        // Reset follows Start so that no symbols or expressions of an earlier test remain; the
        // measurement must be registered before the formula naming it is parsed.
        ZCalcManager::Instance()->Reset();
        mParser = ZCalcManager::Instance()->GetCalcParserObject();
        mParser->GetContainerManager()->AddDataMeasurement("A", QUuid::createUuid(),
                                                           ZCalcParserLib::SymbolSensorMeasurement);
        ZCalcScopeContainer* container = mParser->GetCalculationScopeContainer(ZCalcParserLib::ScopeCalculation);
        mParser->ClearParseState();
        mParser->ParseFromString("y = [A] * 2 + 1", false);
        const int index = mParser->SaveExpressionToContainer(container->GetScopeType(), -1, false, ExperimentUID(), nullptr);
        // A fatal failure here ends SetUp and skips the test body, so a negative index never
        // reaches GetScopedExpression.
        ASSERT_GE(index, 0);
        mExpression = container->GetScopedExpression(index);
    }
    void TearDown() override { ZCalcManager::Stop(); }

    FakeCalculationRepository mRepository;
    ZCalcParser* mParser = nullptr;
    ZCalcScopedExpression* mExpression = nullptr;
};

} // namespace

TEST_F(EvaluationCacheTest, EvaluatesTheExpressionAtTheIndependentValue)
{
    ZEvaluationCache cache(mExpression);
    // Starting from -1.0 proves that the call wrote the result: 3 * 2 + 1 = 7.
    ZDataValue y(-1.0);
    EXPECT_EQ(cache.EvaluateAt(ZDataValue(3.0), y), DataError::NoError);
    EXPECT_DOUBLE_EQ(y.GetValue(), 7.0);
    EXPECT_EQ(cache.GetDataAtIndex(0, y), DataError::InvalidOperation);
    EXPECT_EQ(cache.AddData(ZDataValue(1.0)), DataError::InvalidOperation);
    EXPECT_EQ(cache.GetDataSize(), 0u);
    EXPECT_EQ(cache.GetEpsilon(), 1e-7);

    // Without its evaluator the calculation has no answer.
    mExpression->GetExpression()->DeleteExpression(false);
    // A fresh value makes the empty check meaningful: the failed call must clear y, not leave 5.0
    // behind.
    y = ZDataValue(5.0);
    EXPECT_EQ(cache.EvaluateAt(ZDataValue(3.0), y), DataError::InvalidValue);
    EXPECT_TRUE(y.IsEmpty());
}

TEST_F(EvaluationCacheTest, WithoutExpressionThereIsNoConnection)
{
    ZEvaluationCache cache(mExpression);
    std::unique_ptr<IDataStorage> clone(cache.Clone());
    ZDataValue y(1.0);
    EXPECT_EQ(clone->EvaluateAt(ZDataValue(3.0), y), DataError::NoDataConnection);
    EXPECT_TRUE(y.IsEmpty());
    QDomDocument doc;
    QDomElement e = doc.createElement("S");
    cache.Save(e);
    EXPECT_EQ(e.attribute("CacheEpsilon").toDouble(), 1e-7);
    QDomElement bare = doc.createElement("S");
    // An element without CacheEpsilon yields 1e-8, not the 1e-7 of a cache built on an expression.
    clone->Open(bare);
    EXPECT_EQ(clone->GetEpsilon(), 1e-8);
}
