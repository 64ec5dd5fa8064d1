#pragma once

// The running calculator as the fuzzers of the calculator drive it.
#include "FakeCalculationRepository.h"
#include "Language/ZCalcParser.h"
#include "Model/ZCalcManager.h"
#include "Symbols/ZCalcContainerManager.h"

#include <QUuid>

namespace OstranaFuzz {

// The id of the measurement [A], fixed so saved sections can name it.
inline ExperimentUID MeasurementId()
{
    return QUuid(QStringLiteral("{5a0c1c9e-8f61-4c53-9d5e-0d7c1f0e0a01}"));
}

// A started calculator over a new repository that knows the measurement [A];
// each input gets its own, so a finding replays alone.
class Calculator
{
public:
    Calculator()
    {
        repository.AddMeasurement(&measurement);
        ZCalcManager::Start();
        manager = ZCalcManager::Instance();
        parser = manager->GetCalcParserObject();
        parser->GetContainerManager()->AddDataMeasurement("A", MeasurementId(),
                                                          ZCalcParserLib::SymbolSensorMeasurement);
    }
    ~Calculator() { ZCalcManager::Stop(); }
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    FakeDataMeasurement measurement{2, MeasurementId()};
    FakeCalculationRepository repository;
    ZCalcManager* manager = nullptr;
    ZCalcParser* parser = nullptr;
};

} // namespace OstranaFuzz
