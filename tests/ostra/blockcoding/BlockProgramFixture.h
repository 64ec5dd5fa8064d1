/*
 * Gives each test a started engine, temporary directories and fake hardware, then tears them down
 * in dependency order. A test plugs sensors and outputs into the fake interfaces, puts a block
 * program on disk with Write, imports it through mHelper and checks the ids and mappings that
 * result. Hardware and helper are created and destroyed inside RunOnEngine, and the helpers that
 * build devices belong there too. MatcherEvents flattens matcher events into strings, so that a
 * test can compare a whole sequence at once.
 */
#pragma once

// Block-program files on the headless engine: the real data-engine thread and
// repository, with a fake hardware manager whose interfaces hold the sensors
// and outputs a test plugs in.
#include "Engine/EngineFixture.h"
#include "FakeHardware.h"

#include "blockcoding/BlocklyXMLExportImportHelper.h"

#include "Events/ZDelegate.h"
#include "Events/ZEventHandlerHost.h"
#include "System/ZModuleInstance.h"
#include "Zelka/IZelka.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using EngineTest::RunOnEngine;
using OstranaTest::FakeHardware;
using OstranaTest::FakeInterface;
using OstranaTest::FakeMeasurement;
using OstranaTest::FakeOutput;
using OstranaTest::FakeSensor;

namespace BlockTest {

// The number fills the last group as twelve decimal digits, so Id(10) ends in 000000000010. Equal
// numbers give equal ids; n must not be negative, since a minus sign would make the UUID text
// invalid.
inline ExperimentUID Id(int n)
{
    return ExperimentUID(QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0'))));
}

inline QString Text(const ExperimentUID& id)
{
    return id.toString();
}

// Records the matcher's events.
class MatcherEvents : public ZEventHandlerHost
{
public:
    // The delegates point at this object, so a copy would keep the strings gathered so far but
    // receive no further events.
    explicit MatcherEvents(ZHardwareMatcher& matcher)
    {
        matcher.MatchError.Subscribe(
                ZTwoArgDelegate<MatcherEvents, MatcherEvents, ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs&>(
                        this, &MatcherEvents::OnError));
        matcher.MatchCreate.Subscribe(
                ZTwoArgDelegate<MatcherEvents, MatcherEvents, ZHardwareMatcher&, const ZHardwareMatcherCreateEventArgs&>(
                        this, &MatcherEvents::OnCreate));
        matcher.MatchRename.Subscribe(
                ZTwoArgDelegate<MatcherEvents, MatcherEvents, ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs&>(
                        this, &MatcherEvents::OnRename));
    }
    void OnError(ZHardwareMatcher&, const ZHardwareMatcherErrorEventArgs& args)
    {
        mEvents << QStringLiteral("MatchError(%1,%2)").arg(args.mErrorCode).arg(int(args.mInterfaceType));
    }
    void OnCreate(ZHardwareMatcher&, const ZHardwareMatcherCreateEventArgs& args)
    {
        mEvents << QStringLiteral("MatchCreate(%1,%2)").arg(args.mCode).arg(int(args.mInterfaceType));
    }
    void OnRename(ZHardwareMatcher&, const ZHardwareMatcherRenameEventArgs& args)
    {
        // Both names go into one arg call, so a name that itself contains %2 is not substituted
        // again.
        mEvents << QStringLiteral("MatchRename(%1,%2)").arg(args.mOldName, args.mNewName);
    }
    QStringList mEvents;
};

} // namespace BlockTest

class BlockProgramFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(mStaging.isValid());
        ASSERT_TRUE(mFiles.isValid());
        // The staging path is static state shared beyond this fixture, so it is kept here for
        // TearDown to put back.
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ASSERT_NO_FATAL_FAILURE(StartEngine());
        ASSERT_TRUE(RunOnEngine([this] {
            mHardware = std::make_unique<FakeHardware>();
            mHelper = std::make_unique<BlocklyXMLExportImportHelper>();
            // The helper gets a plain pointer; a constructor object that a test substitutes must
            // live until the helper is reset.
            mHelper->mHardwareConstructor = &mConstructor;
        }));
    }
    void TearDown() override
    {
        // The helper goes first because its mapper refers to the fake devices, and outputs go
        // before the hardware holding their owners. EXPECT lets the rest of the teardown run even
        // if this step fails.
        EXPECT_TRUE(RunOnEngine([this] {
            mHelper.reset();
            mOutputs.clear();
            mHardware.reset();
        }));
        EngineFixture::TearDown();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }

    // Engine thread: a sensor of the datasheet id on a new channel of the kind, with one measurement (id 1).
    FakeSensor* Plug(FakeInterface* owner, int sensorID, const ExperimentUID& id, const ExperimentUID& measurement,
                     int kind = 3)
    {
        FakeSensor* sensor = mHardware->AddSensor(id, QStringLiteral("S%1").arg(sensorID), sensorID);
        OstranaTest::FakeInterfaceChannel* channel = owner->AddChannel(sensor);
        channel->mChannelType = Zelka::ChannelType::Enum(kind);
        // AddChannel gave the channel its sensor; this is the link back from sensor to channel.
        sensor->mInputChannels = {channel};
        sensor->mMeasurements.push_back(std::make_unique<FakeMeasurement>(measurement, QStringLiteral("M"), sensor));
        return sensor;
    }
    // Engine thread: an output of the type on a new output channel.
    FakeOutput* AddOutput(FakeInterface* owner, int type, const ExperimentUID& id)
    {
        // The vector owns the outputs through pointers, so its growth leaves earlier returned
        // outputs valid.
        mOutputs.push_back(std::make_unique<FakeOutput>(owner, Zelka::OutputDeviceType::Enum(type)));
        mOutputs.back()->mEUID = id;
        OstranaTest::FakeInterfaceChannel* channel = owner->AddChannel(nullptr);
        channel->mChannelType = Zelka::ChannelType::Enum(4);
        channel->mOutput = mOutputs.back().get();
        return mOutputs.back().get();
    }

    QString Path(const QString& name) const { return mFiles.path() + QLatin1Char('/') + name; }
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(Path(name));
        // A failed open ends only Write; the calling test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        // A file that cannot be opened reads the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir mStaging;
    QTemporaryDir mFiles;
    QDir mOldStaging;
    std::unique_ptr<FakeHardware> mHardware;
    std::vector<std::unique_ptr<FakeOutput>> mOutputs;
    BlocklyXMLHardwareConstructor mConstructor;
    std::unique_ptr<BlocklyXMLExportImportHelper> mHelper;
};
