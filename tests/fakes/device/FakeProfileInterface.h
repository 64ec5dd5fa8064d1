#pragma once

#include "FakeWiredInterface.h"

#include <QString>
#include <QStringList>

namespace OstranaTest {

// A wired interface that keeps the sensor tool's profile commands as text,
// "melt:<steps>", "resume" or "gm:<ramp 0|1>,<start>,<end>", and answers each
// with mProfileAnswer. Beeper settings are kept as "beeper:<0|1>" in
// mBeeperCalls and answered with mBeeperAnswer.
class FakeProfileInterface : public FakeWiredInterface
{
public:
    explicit FakeProfileInterface(ZData::InterfaceType::Enum type) : FakeWiredInterface(type) {}

    bool SetMeltTempProfile(const QString& profile) override
    {
        mProfileCalls << QStringLiteral("melt:") + profile;
        return mProfileAnswer;
    }
    bool ResumeMeltTempProfile() override
    {
        mProfileCalls << QStringLiteral("resume");
        return mProfileAnswer;
    }
    bool SetGMCounterProfile(bool ramp, double start, double end) override
    {
        mProfileCalls << QStringLiteral("gm:%1,%2,%3").arg(ramp ? 1 : 0).arg(start).arg(end);
        return mProfileAnswer;
    }

    bool SetGMCounterBeeperEnabled(bool enabled) override
    {
        mBeeperCalls << QStringLiteral("beeper:%1").arg(enabled ? 1 : 0);
        return mBeeperAnswer;
    }

    QStringList mProfileCalls;
    bool mProfileAnswer = true;
    QStringList mBeeperCalls;
    bool mBeeperAnswer = true;
};

} // namespace OstranaTest
