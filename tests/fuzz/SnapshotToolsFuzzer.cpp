// Request parameters into the sensor tool and the snapshot viewer on the
// started data engine, with a snapshot source whose run holds snapshots of
// odd names. Input that starts with "<" is a view-model element for both
// Opens ("MeltTempState", "GMCounterState", "VideoSnapshotInfo") and, as a
// "ViewModels" section, for the handler's Open; other input that is no JSON
// object is a melt profile, opened and so scanned. Every reply must stay
// parseable JSON with not both "result" and "error"; saving must always work.
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "viewmodels/SensorToolViewModel.h"
#include "viewmodels/VideoSnapshotViewModel.h"
#include "viewmodels/ViewModelHandler.h"
#include "request/JSONDocument.h"
#include "request/JSONText.h"

#include "DataSets/ZVideoSnapshotSet.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IVideoDataSource.h"
#include "System/ZModuleInstance.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QImage>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const int kInputsPerTurn = 256;
int gInputs = 0;
std::unique_ptr<SensorToolViewModel> gTool;
std::unique_ptr<VideoSnapshotViewModel> gViewer;

using OstranaFuzz::RunOnEngine;

std::string Ask(ViewModelBase& model, const std::string& params)
{
    rapidjson::Document document;
    if (!JSONText::Parse(document, params))
        return std::string();
    JSONDocument reply("f");
    model.HandleRequest(document, reply);
    return reply.GetString();
}

void CheckReply(const std::string& text)
{
    if (text.empty())
        return;
    rapidjson::Document written;
    if (!JSONText::Parse(written, text))
        std::abort();
    if (JSONText::FindMember(written, "result") && JSONText::FindMember(written, "error"))
        std::abort();
}

// Fresh view models, the viewer on a new snapshot run.
void Rebuild()
{
    gTool.reset();
    gViewer.reset();
    ViewModelHandler::DeleteInstance();
    gTool = std::make_unique<SensorToolViewModel>(ExperimentUID(QUuid::createUuid()));
    gViewer = std::make_unique<VideoSnapshotViewModel>(ExperimentUID(QUuid::createUuid()));
    auto* repository = dynamic_cast<ZDataRepository*>(ZData::Repository());
    if (!repository)
        return;
    ZData::IVideoSnapshotDataSource* source = repository->CreateVideoSnapshotDataSource(QStringLiteral("Cam"), true);
    if (!source)
        return;
    ExperimentUID set = ExperimentUID(QUuid::createUuid());
    source->CreateVideoSnapshotSet(set, 1);
    if (ZVideoSnapshotSet* snapshots = source->GetVideoSnapshotSet(set)) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        image.save(SensorToolViewModel::ImagesFolder() + QStringLiteral("a.png"));
        for (const char* name : {"a.png", "..\\a.png", "../images/a.png", "", "sub\\a.png"})
            snapshots->AddSnapshot(0.5, QString::fromLatin1(name));
    }
    const std::string id = source->GetID().toString(QUuid::WithBraces).toStdString();
    Ask(*gViewer, "{\"Function\":2,\"MeasurementEUID\":\"" + id + "\",\"RunNumber\":1}");
}

void Request(const std::string& params)
{
    CheckReply(Ask(*gTool, params));
    CheckReply(Ask(*gViewer, params));
}

void SaveAll()
{
    QDomDocument saved;
    QDomElement out = saved.createElement(QStringLiteral("ViewModel"));
    gTool->Save(out);
    gViewer->Save(out);
    QDomElement section = saved.createElement(QStringLiteral("ViewModels"));
    ViewModelHandler::Save(section);
}

void Open(const std::string& text)
{
    QDomDocument document;
    if (!document.setContent(QByteArray::fromStdString(text)))
        return;
    QDomElement element = document.documentElement();
    gTool->Open(element);
    gViewer->Open(element);
    ViewModelHandler::Open(element);
    SaveAll();
    CheckReply(Ask(*gViewer, R"({"Function":3})"));
}

// The text as a melt profile read from a workbook.
void Profile(const std::string& text)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("ViewModel"));
    QDomElement melt = document.createElement(QStringLiteral("MeltTempState"));
    melt.setAttribute(QStringLiteral("Profile"), QString::fromUtf8(text.data(), int(text.size())));
    element.appendChild(melt);
    gTool->Open(element);
    SaveAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const QString home = OstranaFuzz::MakeHome();
    OstranaFuzz::WriteOptionalResources(home, "{\"20202\": \"Run %d\"}");
    qInstallMessageHandler(&OstranaFuzz::Quiet);
    const QString staging = home + QStringLiteral("/staging");
    QDir().mkpath(staging);
    ZModuleInstance::SetExperimentStagingPath(QDir(staging));
    ZModuleInstance::CreateStagingSubDirectories();
    OstranaFuzz::StartEngineController(argc, argv);
    RunOnEngine([] { DataEngineController::DoDeferredStart(); });
    // The view models and their timers go on their own thread, before the process takes the rest down.
    std::atexit([] {
        RunOnEngine([] {
            gTool.reset();
            gViewer.reset();
            ViewModelHandler::DeleteInstance();
        });
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gInputs++ % kInputsPerTurn == 0)
        RunOnEngine(&Rebuild);
    const std::string text(reinterpret_cast<const char*>(data), size);
    RunOnEngine([&text] {
        if (!text.empty() && text[0] == '<')
            Open(text);
        else if (!text.empty() && text[0] == '{')
            Request(text);
        else
            Profile(text);
    });
    return 0;
}
