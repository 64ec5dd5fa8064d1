/*
 * Provides the fixtures on which the model tests run. SetUp starts and resets the manager and then
 * takes pointers to its parser and calculation container; TearDown stops it again. The helpers
 * stage a text in the parser and move it into a container slot, from where Slot, Sym and Value
 * read it back. The derived fixture adds two measurements that calculation texts can name.
 */
#pragma once

#include <gtest/gtest.h>

#include "FakeCalculationRepository.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcExpression.h"
#include "Model/ZCalcManager.h"
#include "Model/ZCalcScopeContainer.h"
#include "Model/ZCalcScopedExpression.h"
#include "Symbols/ZCalcContainerManager.h"

#include <QString>
#include <QUuid>
#include <vector>

// The running calculation manager over a fake repository, with helpers that store texts into scope 1.
class CalcModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZCalcManager::Start();
        manager = ZCalcManager::Instance();
        // The reset comes before the pointers are taken. A test that resets again has to fetch
        // parser and container anew before using them.
        manager->Reset();
        parser = manager->GetCalcParserObject();
        container = parser->GetCalculationScopeContainer(ZCalcParserLib::ScopeCalculation);
    }
    void TearDown() override { ZCalcManager::Stop(); }

    // Returns the slot number. The index -1 appends, so the first two saves give 0 and 1, while an
    // existing index redefines that slot. Without a target the text goes into the calculation
    // scope.
    int Save(const char* text, int index, ZCalcParserLib::ICalculationTransactionInfo* transaction = nullptr,
             bool replace = false, ZCalcScopeContainer* target = nullptr)
    {
        ZCalcScopeContainer* where = target ? target : container;
        // Clears what an earlier text left staged, so that only the new one is saved.
        parser->ClearParseState();
        parser->ParseFromString(text, false);
        return parser->SaveExpressionToContainer(where->GetScopeType(), index, replace, ExperimentUID(), transaction);
    }
    // Works like Save but inserts at the index instead of redefining the slot there.
    int Insert(const char* text, int index, ZCalcParserLib::ICalculationTransactionInfo* transaction = nullptr)
    {
        parser->ClearParseState();
        parser->ParseFromString(text, false);
        return parser->InsertExpressionInContainer(container->GetScopeType(), index, false, ExperimentUID(),
                                                   transaction);
    }
    ZCalcScopedExpression* Slot(int index) const { return container->GetScopedExpression(index); }
    symbol* Sym(const char* name) const { return container->LookupSymbol(name); }
    double Value(int index) const { return Slot(index)->GetExpressionValue(); }
    std::vector<bool> Emptiness() const
    {
        std::vector<bool> empty;
        for (int i = 0; i < container->NumExpressions(); ++i)
            empty.push_back(container->IsExpressionEmpty(i));
        return empty;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it exists for as long
    // as the manager runs.
    FakeCalculationRepository repository;
    ZCalcManager* manager = nullptr;
    ZCalcParser* parser = nullptr;
    ZCalcScopeContainer* container = nullptr;
};

// A calculator with two sensor measurements, [A] and [B], to read from.
class CalcTwoMeasurementsTest : public CalcModelTest
{
protected:
    void SetUp() override
    {
        // The base has to run first, since it sets the parser used below.
        CalcModelTest::SetUp();
        parser->GetContainerManager()->AddDataMeasurement("A", idA, ZCalcParserLib::SymbolSensorMeasurement);
        parser->GetContainerManager()->AddDataMeasurement("B", idB, ZCalcParserLib::SymbolSensorMeasurement);
    }
    ZCalcExpression* Stored(const char* text)
    {
        // The text is appended, so a test can store several and gets the expression of the newest.
        const int index = Save(text, -1);
        EXPECT_GE(index, 0) << text;
        return Slot(index)->GetExpression();
    }

    // New ids for every test object, so measurements of different tests cannot be confused.
    const ExperimentUID idA = QUuid::createUuid();
    const ExperimentUID idB = QUuid::createUuid();
};
