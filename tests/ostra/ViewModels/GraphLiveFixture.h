#pragma once

// A graph over the real repository with run 1 of a user-entered column
// connected, a 1000 x 200 plot area and a stepped millisecond clock.
#include "GraphEngineFixture.h"

#include "Bundles/IDataBundle2D.h"
#include "System/ZModuleInstance.h"
#include "System/ZSystemUtility.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

inline qint64 gNow = 0;
inline qint64 SteppedNow()
{
    return gNow;
}

class GraphLiveTest : public GraphDataTest
{
protected:
    void SetUp() override
    {
        // Values are stored in files of the experiment's staging "data" folder.
        ASSERT_TRUE(mStaging.isValid());
        mOldStaging = ZModuleInstance::sExperimentStagingPath;
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        GraphDataTest::SetUp();
        gNow = 1700000000000;
        ZSystemUtility::SetMillisecondClock(&SteppedNow);
    }
    void TearDown() override
    {
        ZSystemUtility::SetMillisecondClock(nullptr);
        GraphDataTest::TearDown();
        ZModuleInstance::sExperimentStagingPath = mOldStaging;
    }
    ExperimentUID Id(const std::string& text) const { return ExperimentUID(QString::fromStdString(text)); }
    // A graph with run 1 connected and a 1000 x 200 plot area; an axis set
    // before its measurement has a run awaits its first value.
    void Connect(bool awaitFirstValue = false)
    {
        if (!awaitFirstValue)
            Record(1);
        Build();
        if (awaitFirstValue)
            Record(1);
        mInterface = Text(Result(Graph("\"Function\":4,\"RunNumber\":1,\"AxisID\":\"" + mYAxis + "\"")),
                          "DataInterfaceID");
        ASSERT_FALSE(mInterface.empty());
        Graph("\"Function\":41,\"PlotAreaID\":\"" + mArea
              + "\",\"XPixelOffset\":0,\"YPixelOffset\":0,\"PixelHeight\":200,\"PixelWidth\":1000");
    }
    ZData::IDataBundle2D* Bundle() const { return Model()->GetBundle2D(Id(mInterface)); }
    // One value of the column at row (x is the 1-based row number); the
    // bundle aligns and reports it through the engine thread's queue, which
    // runs here until the row is aligned.
    void Put(unsigned int row, double value)
    {
        Bundle()->SetDataAtIndexForInput(1, row, ZDataValue(double(row)), ZDataValue(value));
        Settle(row + 1);
    }
    // Runs the engine thread's queue here until both inputs' statistics are done.
    void WaitForStatistics()
    {
        QElapsedTimer timer;
        timer.start();
        while (!(Bundle()->GetStatistics(0).mComplete && Bundle()->GetStatistics(1).mComplete) && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    void Settle(unsigned int aligned)
    {
        QElapsedTimer timer;
        timer.start();
        while (Bundle()->GetAlignedDataSize() < aligned && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::processEvents();
        EXPECT_GE(Bundle()->GetAlignedDataSize(), aligned);
    }
    QString Event(const char* name, const QString& argument) const
    {
        return QStringLiteral("(new EventManager()).Raise('%1','%2',{%3});")
                .arg(QString::fromStdString(mGraph), QLatin1String(name), argument);
    }
    QString Bounds(const std::string& axis, const char* minimum, const char* maximum) const
    {
        return QStringLiteral("{AxisID:\"%1\",AxisBoundsMinimum:%2,AxisBoundsMaximum:%3}")
                .arg(QString::fromStdString(axis), QLatin1String(minimum), QLatin1String(maximum));
    }
    QStringList Since(int before) const { return mSink->Scripts().mid(before); }
    QStringList Named(int before, const char* name) const
    {
        QStringList found;
        for (const QString& script : Since(before))
            if (script.contains(QStringLiteral("','%1',").arg(QLatin1String(name))))
                found.append(script);
        return found;
    }

    std::string mInterface;
    QTemporaryDir mStaging;
    QDir mOldStaging;
};

