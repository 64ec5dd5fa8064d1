/*
 * Checks the text, the accumulation and the log output of ZHighResolutionTimer. Most readings are
 * taken after StopTimer, so the value no longer moves, and are compared as exact text or, where
 * digits depend on the machine, by pattern. The log test routes Qt messages into a list reached
 * through a file-level pointer, because a Qt message handler is a plain function and carries no
 * object.
 */
#include "Timers/ZHighResolutionTimer.h"

#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <string>

namespace {
QStringList* gLog = nullptr;

void Capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (gLog)
        gLog->append(message);
}

class LogCapture
{
public:
    // The list is set before the handler is installed, so the first message already has somewhere
    // to go; the destructor undoes both in reverse.
    LogCapture() { gLog = &lines; previous = qInstallMessageHandler(&Capture); }
    ~LogCapture() { qInstallMessageHandler(previous); gLog = nullptr; }
    QStringList lines;

private:
    QtMessageHandler previous = nullptr;
};
}

TEST(ZHighResolutionTimer, TextBelowAndAboveTheTimeOfInterest)
{
    // A time of interest a busy machine cannot overrun between two statements.
    ZHighResolutionTimer quick(true, "", 400.0, false);
    quick.StopTimer();
    EXPECT_EQ(quick.GetElapsedTimeInMsText(false, false), "LESS THAN TOI: 400MS");
    EXPECT_EQ(quick.GetElapsedTimeInMsText(true, true), "LESS THAN TOI: 400(MS)");

    ZHighResolutionTimer labelled(true, "load", 400.0, false);
    labelled.StopTimer();
    EXPECT_EQ(labelled.GetElapsedTimeInMsText(false, false), "load LESS THAN TOI: 400MS");
    EXPECT_TRUE(labelled.GetElapsedTimeInMsText(true, false).contains(
        QRegularExpression("^\\d+\\.\\dload LESS THAN TOI: 400MS$")));
    // The seconds text has no decimals: 400 ms is 0.4 s and shows as 0.
    EXPECT_EQ(labelled.GetElapsedTimeInSText(false, true), "load LESS THAN TOI: 0(S)");

    ZHighResolutionTimer slow(true, "", 5.0, false);
    QThread::msleep(12);
    slow.StopTimer();
    const QString text = slow.GetElapsedTimeInMsText(false, false);
    QRegularExpressionMatch match = QRegularExpression("^(\\d+)MS$").match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_GE(match.captured(1).toInt(), 12);
    EXPECT_FALSE(slow.IsRunning());
}

TEST(ZHighResolutionTimer, AccumulatesIntervals)
{
    ZHighResolutionTimer timer(true, "", 0.0, false);
    timer.StopTimer();
    const double first = timer.GetElapsedTimeInMs();
    timer.AccumulateTime();
    timer.AccumulateTime();
    // Passing true also clears the sum, so the next line reads 0.0; swapping the two lines would
    // break the test.
    EXPECT_DOUBLE_EQ(timer.GetAccumulatedTimeInMs(true), 2 * first);
    EXPECT_DOUBLE_EQ(timer.GetAccumulatedTimeInMs(false), 0.0);
    timer.ResetTimer();
    EXPECT_FALSE(timer.IsRunning());
    // 1.6e12 ms after 1970 falls in September 2020, so this tells epoch milliseconds from time
    // since boot.
    EXPECT_GT(ZHighResolutionTimer::GetCurrentTimeInMs(), 1.6e12);
}

TEST(ZHighResolutionTimer, LogLines)
{
    LogCapture capture;
    {
        ZHighResolutionTimer timer(true, "save", 1000.0, true);
        timer.OutputElapsedTimeInMs("step");
    }
    ZHighResolutionTimer::PrintDebugMessage("%s=%d", "count", 7);
    ZHighResolutionTimer::PrintDebugMessage("%s", std::string(2000, 'x').c_str());
    ASSERT_EQ(capture.lines.size(), 4);
    EXPECT_TRUE(capture.lines[0].contains(QRegularExpression("^step: \\d+\\(ms\\)$")));
    EXPECT_EQ(capture.lines[1], "save LESS THAN TOI: 1000(MS)\n");
    EXPECT_EQ(capture.lines[2], "count=7\n");
    // Of the 2000 characters, 998 and the newline remain.
    EXPECT_EQ(capture.lines[3], QString(998, 'x') + "\n");
}
