// A code add-in catalogue ("codeIndex.xml" in the resources' "CodeAddIns"
// folder) read by the block-coding view model's request 7 on the started
// engine, over a fake hardware manager that knows one Actuna. The reply is
// {"result": false} or {"CodeAddIns": [...], "result": true}, every category
// listed has add-ins, and every add-in a "FileName" that starts with the
// folder's path.
//
// Input: the file's bytes.
#include "FakeHardware.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "blockcoding/SenseAndControlViewModel.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using OstranaFuzz::RunOnEngine;

namespace {

QString gCatalogue;
std::string gFolder;
std::unique_ptr<OstranaTest::FakeHardware> gHardware;
std::unique_ptr<SenseAndControlViewModel> gModel;

void Check(const QByteArray& bytes)
{
    OstranaFuzz::WriteFile(gCatalogue, bytes);
    rapidjson::Document params;
    params.SetObject();
    params.AddMember("Function", 7, params.GetAllocator());
    JSONDocument reply("f");
    gModel->HandleRequest(params, reply);
    const rapidjson::Value* result = JSONText::FindMember(reply, "result");
    if (!result || !result->IsObject())
        std::abort();
    const rapidjson::Value* answer = JSONText::FindMember(*result, "result");
    const rapidjson::Value* list = JSONText::FindMember(*result, "CodeAddIns");
    if (!answer || !answer->IsBool() || answer->GetBool() != (list != nullptr))
        std::abort();
    if (!list)
        return;
    if (!list->IsArray() || list->Empty())
        std::abort();
    for (const rapidjson::Value& category : list->GetArray()) {
        const rapidjson::Value* items = JSONText::FindMember(category, "CategoryItems");
        if (!items || !items->IsArray() || items->Empty())
            std::abort();
        for (const rapidjson::Value& item : items->GetArray()) {
            const rapidjson::Value* file = JSONText::FindMember(item, "FileName");
            if (!file || !file->IsString() || std::strncmp(file->GetString(), gFolder.c_str(), gFolder.size()) != 0)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    const QString folder = QString::fromLocal8Bit(std::getenv("HOME")) + QStringLiteral("/resources/CodeAddIns/");
    gCatalogue = folder + QStringLiteral("codeIndex.xml");
    gFolder = folder.toStdString();
    RunOnEngine([] {
        gHardware = std::make_unique<OstranaTest::FakeHardware>();
        gHardware->AddInterface(ZData::InterfaceType::Enum(1057), QStringLiteral("A"));
        gModel = std::make_unique<SenseAndControlViewModel>(ExperimentUID(QUuid::createUuid()));
    });
    std::atexit([] {
        RunOnEngine([] {
            gModel.reset();
            gHardware.reset();
        });
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RunOnEngine([&bytes] { Check(bytes); });
    return 0;
}
