/*
 * Checks clock text made from millisecond counts, then the timestamp line, which is caught by a
 * temporary Qt message handler that appends to a shared list.
 */
#include "Formatting/ZTimeFormatter.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {
QStringList* gLog = nullptr;

// Qt takes a plain function as handler, so the target list is reached through gLog; while that is
// null the message is dropped.
void Capture(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (gLog)
        gLog->append(message);
}
}

TEST(ZTimeFormatter, ClockTextWithAndWithoutHours)
{
    struct Case { ZTimeFormatter::IncludeHours mode; int decimals; qint64 ms; QString text; };
    // Digits beyond the requested decimals are cut, not rounded: 83456 ms is 1 min 23.456 s and
    // gives 01:23.45. The smallest qint64 has no positive counterpart, so plain negation cannot
    // strip its sign.
    const Case cases[] = {
        {ZTimeFormatter::IncludeHoursWhenNeeded, 2, 0, "00:00.00"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 2, 83456, "01:23.45"},
        {ZTimeFormatter::IncludeHoursAlways, 2, 83456, "00:01:23.45"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 2, 3600000, "01:00:00.00"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 2, -1500, "-00:01.50"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 2, 442800000, "123:00:00.00"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 0, 83999, "01:23.0"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 4, 5, "00:00.0005"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 1, 1999, "00:01.9"},
        {ZTimeFormatter::IncludeHoursWhenNeeded, 3, std::numeric_limits<qint64>::min(),
         "-2562047788015:12:55.808"},
    };
    for (const Case& c : cases) {
        ZTimeFormatter f(c.mode, c.decimals);
        EXPECT_EQ(f.GetFormattedTimeString(c.ms), c.text) << c.ms;
    }
}

TEST(ZTimeFormatter, StartTimeAndTimestampLine)
{
    ZTimeFormatter f(ZTimeFormatter::IncludeHoursAlways, 1);
    f.SetStartTime();
    EXPECT_EQ(f.GetStartTime().toMSecsSinceEpoch(), f.GetStartTimeMSecs());

    QStringList log;
    gLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(&Capture);
    ZTimeFormatter::sTimestampMsg("hello %s");
    qInstallMessageHandler(previous);
    // The list is local to this test, so the global pointer is cleared before the ASSERT below can
    // leave the function.
    gLog = nullptr;
    ASSERT_EQ(log.size(), 1);
    // The %s must come out unchanged, because the text is not used as a format string.
    EXPECT_TRUE(log[0].contains(QRegularExpression(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} TorvuLib\\[123:12345\\] hello %s$")))
        << log[0].toStdString();
}
