// The data-source symbols and the threads and scopes that reach them.
#include "FakeCalculationRepository.h"
#include "Language/ZCalcFunctionInfo.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Symbols/ZCalcContainerManager.h"
#include "Symbols/ZCalcDataSourceManager.h"

#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace ZCalcParserLib;

namespace {

// Counts the lookups made from any thread but the one that made it.
class ThreadWatchingRepository : public FakeCalculationRepository
{
public:
    ZData::IDataSource* GetDataSource(const ExperimentUID& id) override
    {
        if (QThread::currentThread() != mHome)
            ++mElsewhere;
        return FakeCalculationRepository::GetDataSource(id);
    }
    QThread* const mHome = QThread::currentThread();
    std::atomic<int> mElsewhere{0};
};

TEST(DataSourceSymbolsLifecycleTest, ACalculationThreadConvertsUnitsWithoutAskingTheRepository)
{
    ThreadWatchingRepository repository;
    FakeDataMeasurement timed(1);
    timed.mName = QStringLiteral("t");
    timed.mUnit = ZData::UnitType::Seconds;
    repository.AddMeasurement(&timed);
    ZCalcManager::Start();
    ZCalcDataSourceManager* sources = ZCalcManager::Instance()->GetCalcParserObject()->GetDataSourceManager();
    ASSERT_NE(sources, nullptr);
    sources->AddDataSource(&timed, false);

    bool converted = false;
    ZDataValue value(2.0);
    std::thread worker([&] {
        converted = ZCalcDataSourceManager::UnitConvertDataSourceValue(timed.mID, ZData::UnitType::Seconds, value);
    });
    worker.join();
    EXPECT_TRUE(converted);
    EXPECT_EQ(value.GetValue(), 2.0);
    EXPECT_EQ(repository.mElsewhere, 0);

    // A source the calculator was not told of is not looked up there either.
    const ExperimentUID unknown = QUuid::createUuid();
    std::thread stranger([&] {
        converted = ZCalcDataSourceManager::UnitConvertDataSourceValue(unknown, ZData::UnitType::Seconds, value);
    });
    stranger.join();
    EXPECT_FALSE(converted);
    EXPECT_EQ(repository.mElsewhere, 0);
    ZCalcManager::Stop();
}

TEST(DataSourceSymbolsLifecycleTest, TheScopesGoBeforeTheDataSourceSymbolsTheyReach)
{
    FakeCalculationRepository repository;
    FakeDataMeasurement measured(1);
    measured.mName = QStringLiteral("A");
    repository.AddMeasurement(&measured);
    ZCalcFunctionInfo functions;
    auto parser = std::make_unique<ZCalcParser>();
    parser->SetFunctionInfo(&functions);
    ZCalcContainerManager* containers = parser->PrepareContainerManager();
    ZCalcScopeContainer* scope = containers->CreateCalculationContainer(ScopeCalculation, false);
    ASSERT_NE(scope, nullptr);
    parser->GetDataSourceManager()->AddDataSource(&measured, false);
    symbol* data = parser->GetDataSourceManager()->FindDataSource(measured.mID);
    ASSERT_NE(data, nullptr);
    // A scope symbol that reaches the data-source symbol, as a copied one does.
    symbol* local = scope->AddNewSymbol("A");
    ASSERT_NE(local, nullptr);
    local->link = data;
    // Freed in the wrong order the scope would read the freed symbol (the sanitizer reports it).
    parser.reset();
}

} // namespace
