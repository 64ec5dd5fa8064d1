/*
 * Drives a calculator from plain text over a started repository and reads the outcome back from
 * both sides. Save parses a text into the calculation scope; Slot, Value and Text read that scope
 * by index, while Immediate and ValueOf read the same result as a repository data source and
 * ValueLog records the changes it announces. The repository is set up before the calculator and
 * torn down after it. The parser and container pointers are cached, so Refresh follows each reset
 * of the manager.
 */
#pragma once

#include "../Repository/RepositoryFixture.h"

#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Repository/IImmediateCalculation.h"
#include "Symbols/ZCalcDataSourceManager.h"

#include <cmath>

// The values one single-value source announces, as texts.
class ValueLog : public ZEventHandlerHost
{
public:
    explicit ValueLog(ZData::ISingleValueDataSource& source)
    {
        // Subscribing happens here, so a value the source already holds is not logged, only later
        // changes.
        source.DataValueChangedEvent.Subscribe(
            ZTwoArgDelegate<ValueLog, ValueLog, ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs&>(
                this, &ValueLog::OnValue));
    }
    QStringList Take()
    {
        // Emptying the log makes each check see just the changes since the previous one.
        QStringList taken = mLog;
        mLog.clear();
        return taken;
    }
    QStringList mLog;

private:
    void OnValue(ZData::ISingleValueDataSource&, ZData::ZSingleValueChangedEventArgs& a)
    {
        const double value = a.mNewValue.GetValue();
        // QString::number writes 15.0 as "15"; NaN gets a fixed spelling of its own.
        mLog << (std::isnan(value) ? QStringLiteral("NaN") : QString::number(value));
    }
};

// The started repository with the running calculator over it; texts are stored into the calculation scope.
class CalculationsTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        ZCalcManager::Start();
        manager = ZCalcManager::Instance();
        manager->Reset();
        Refresh();
    }
    void TearDown() override
    {
        ZCalcManager::Stop();
        RepositoryTest::TearDown();
    }
    // The parser and its scope after a reset of the manager.
    void Refresh()
    {
        parser = manager->GetCalcParserObject();
        container = parser->GetCalculationScopeContainer(ZCalcParserLib::ScopeCalculation);
    }
    // With the default index the text goes into a new slot and its index comes back: 0 for the
    // first, 1 for the second. To overwrite a slot, pass its index and true.
    int Save(const char* text, int index = -1, bool replace = false)
    {
        parser->ClearParseState();
        parser->ParseFromString(text, false);
        return parser->SaveExpressionToContainer(ZCalcParserLib::ScopeCalculation, index, replace, ExperimentUID(),
                                                 nullptr);
    }
    // Value and Text dereference the result unchecked, so the index must name a filled slot.
    ZCalcScopedExpression* Slot(int index) const { return container->GetScopedExpression(index); }
    double Value(int index) const { return Slot(index)->GetExpressionValue(); }
    QString Text(int index) const
    {
        // The left-to-right and right-to-left marks are stripped so that tests can compare with
        // plain text.
        return Slot(index)->GetExpressionString(0u).remove(QChar(0x200E)).remove(QChar(0x200F));
    }
    ZCalcDataSourceManager* Sources() const { return parser->GetDataSourceManager(); }
    // The live immediate calculation of that name.
    ZData::IImmediateCalculation* Immediate(const QString& name) const
    {
        for (ZDataSource* source : mRepository->mDataSources)
            if (!source->IsDeleted() && source->GetLongName() == name
                && source->GetDataSourceType() == ZData::DataSourceType::ImmediateCalculation)
                return dynamic_cast<ZData::IImmediateCalculation*>(source->GetDataSourceInterface());
        return nullptr;
    }
    static double ValueOf(ZData::ISingleValueDataSource* source)
    {
        ZDataValue value;
        source->GetDataValueInBaseUnit(value);
        return value.GetValue();
    }
    ExperimentUID AddUserEntered(const QString& name)
    {
        return mRepository->AddUserEnteredData(name, ZData::DataType::Numeric, true).GetDataSourceID();
    }

    ZCalcManager* manager = nullptr;
    ZCalcParser* parser = nullptr;
    ZCalcScopeContainer* container = nullptr;
};
