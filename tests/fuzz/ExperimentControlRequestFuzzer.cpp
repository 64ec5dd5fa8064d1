// Request parameters straight into the experiment-control view model's
// HandleRequest on the started data engine. Every reply must be either a
// "result" carrying a boolean "ReturnValue" or the error reply -32602, and the
// reply must stay parseable JSON. Every turn starts from a fresh view model.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "viewmodels/ExperimentControlViewModel.h"
#include "lifecycle/DataEngineController.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "ExperimentControl/IExperimentControl.h"

#include <QCoreApplication>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

const int kInputsPerTurn = 128;
int gInputs = 0;
std::unique_ptr<ExperimentControlViewModel> gModel;

using OstranaFuzz::RunOnEngine;

// A fresh view model over fresh settings; a recording left running stops first.
void Rebuild()
{
    gModel.reset();
    ExperimentControls::IExperimentControl* control = ExperimentControls::ExperimentControl();
    control->StopActivity();
    if (!control->GetCurrentSettings())
        control->CreateSettings(1, true);
    gModel = std::make_unique<ExperimentControlViewModel>(ExperimentUID(QUuid::createUuid()));
}

void Check(const std::string& params)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, params) || !document.IsObject())
        return;
    JSONDocument reply("f");
    gModel->HandleRequest(document, reply);
    rapidjson::Document written;
    if (!JSONText::Parse(written, reply.GetString()))
        std::abort();
    const rapidjson::Value* result = JSONText::FindMember(written, "result");
    const rapidjson::Value* error = JSONText::FindMember(written, "error");
    if (result) {
        const rapidjson::Value* returnValue = result->IsObject() ? JSONText::FindMember(*result, "ReturnValue") : nullptr;
        if (error || !returnValue || !returnValue->IsBool())
            std::abort();
    } else {
        const rapidjson::Value* code = error && error->IsObject() ? JSONText::FindMember(*error, "code") : nullptr;
        if (!code || !code->IsInt() || code->GetInt() != -32602)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\", \"20535\": \"Large\"}");
    // The view model and its timers go on their own thread, before the process takes the rest down.
    std::atexit([] { RunOnEngine([] { gModel.reset(); }); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunOnEngine([&text] { Check(text); });
    return 0;
}
