// A block-program file imported on the started engine over a fake hardware
// manager (one wired interface with a sensor) with the real constructor and
// repository, then the same text as the present workspace and as the page's
// packed variable list, with the fix-ups over it. Nothing may crash, and the
// import may create no more interfaces, sensors and outputs than the file
// describes.
//
// Input: the file's bytes.
#include "FakeHardware.h"
#include "FuzzEngine.h"
#include "FuzzHome.h"
#include "blockcoding/BlocklyXMLExportImportHelper.h"

#include <QDomDocument>
#include <QFile>
#include <QRect>
#include <QUuid>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using OstranaFuzz::RunOnEngine;

std::unique_ptr<OstranaTest::FakeHardware> gHardware;
QString gPath;

void Rebuild()
{
    gHardware.reset();
    gHardware = std::make_unique<OstranaTest::FakeHardware>();
    OstranaTest::FakeInterface* wired = gHardware->AddInterface(ZData::InterfaceType::Enum(7), QStringLiteral("w"));
    for (int i = 0; i < 3; ++i)
        wired->AddChannel(nullptr)->mChannelType = Zelka::ChannelType::Enum(3);
    OstranaTest::FakeSensor* sensor = gHardware->AddSensor(
            ExperimentUID(QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}"))), QStringLiteral("s"), 301);
    wired->mChannels[0]->mSensor = sensor;
    sensor->mInterface = wired;
    sensor->mInputChannels = {wired->mChannels[0].get()};
}

// The descriptor's element count of a file that parses, else 0.
int DescribedElements(const QByteArray& bytes)
{
    QDomDocument document;
    const int zero = bytes.indexOf('\0');
    if (!document.setContent(QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero))))
        return 0;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("torvu-exported-code"))
        return 0;
    int count = 0;
    for (QDomElement child = root.firstChildElement(QStringLiteral("hardware-descriptor")).firstChildElement();
         !child.isNull(); child = child.nextSiblingElement())
        ++count;
    return count;
}

void Check(const QByteArray& bytes)
{
    Rebuild();
    {
        QFile file(gPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    BlocklyXMLHardwareConstructor constructor;
    BlocklyXMLExportImportHelper helper;
    helper.mHardwareConstructor = &constructor;
    helper.AddUnsupportedInterfaceType(ZData::InterfaceType::Enum(13));
    helper.Reset();
    const QString text = QString::fromUtf8(bytes);
    helper.SetPreImportXML(text);
    helper.SetPreImportVariablesInfo(text);
    QRect visible(0, 0, 400, 300);
    const QString result = helper.ImportBlocks(gPath, bytes.size() % 2 == 0, bytes.size() % 3 == 0, visible);
    int creations = 0;
    for (const QString& call : gHardware->mCreationCalls) {
        if (!call.startsWith(QLatin1String("AddAccessoryToInterface")))
            ++creations;
    }
    if (creations > DescribedElements(bytes))
        std::abort();
    QString id;
    QString name;
    QString newName;
    for (int guard = 0; guard < 64 && helper.HasImportedVariableToResolve(id, name, newName); ++guard)
        helper.ResolveImportedVariable(guard % 2 == 0, id, newName);
    (void)result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    OstranaFuzz::StartQuietEngine(argc, argv, "{\"20202\": \"Run %d\"}");
    gPath = QString::fromLocal8Bit(std::getenv("HOME")) + QStringLiteral("/program.vkbx");
    std::atexit([] { RunOnEngine([] { gHardware.reset(); }); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    RunOnEngine([&bytes] { Check(bytes); });
    return 0;
}
