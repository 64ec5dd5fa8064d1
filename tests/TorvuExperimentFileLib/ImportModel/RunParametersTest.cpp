/*
 * Checks the run parameter table as it is written to the DOM: seven column definitions, one value
 * set per run in the order added, and a default set at the end. The fixture writes a table into a
 * fresh section and flattens its sets into short strings, so the cases can compare whole rows.
 * Sampling periods also depend on the interface's static sensor period map, which the cases fill
 * before writing.
 */
#include "ImportModelFixture.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Enumerations/ZDataParameter.h"

#include <ctime>
#include <cstdlib>

using namespace ImportModelTesting;
using ImportHelper::Interface;
using ImportHelper::RunParameters;

namespace {

const ExperimentUID kRunSet(QStringLiteral("{00000000-0000-4000-8000-000000000101}"));
// The two ids differ only in their last digit, which the period helper keeps as the labels "0a}"
// and "0b}".
const ExperimentUID kSensorA(QStringLiteral("{00000000-0000-4000-8000-00000000000a}"));
const ExperimentUID kSensorB(QStringLiteral("{00000000-0000-4000-8000-00000000000b}"));

// Sets the process's time zone while it lives.
class TimeZone
{
public:
    // Both members are read before the body changes the variable. The flag is needed because the
    // old value is empty both when the variable was unset and when it was set to nothing.
    explicit TimeZone(const char* zone) : mOld(qgetenv("TZ")), mHad(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the changed variable at once; without the call, local time
        // conversions could go on using the previous zone.
        tzset();
    }
    // Removes the variable if it did not exist before, rather than leaving it set but empty, and
    // then reloads the zone.
    ~TimeZone()
    {
        if (mHad)
            qputenv("TZ", mOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray mOld;
    bool mHad;
};

class RunParametersTest : public ImportModelTest
{
protected:
    // Writes the table and returns its only group. The check is a non-fatal one because fatal
    // assertions cannot be used in a function that returns a value.
    QDomElement Group(RunParameters& table)
    {
        QDomElement repository = Section("DataRepository");
        table.WriteToDOM(repository);
        EXPECT_EQ(ChildTags(repository), QStringList({"RunParameters"}));
        return repository.firstChildElement().firstChildElement("RunParameterGroup");
    }
    static QList<QDomElement> Sets(const QDomElement& group)
    {
        // Kept in document order, so a run's position in the table is its index here and the
        // default set comes last.
        QList<QDomElement> sets;
        for (QDomElement s = group.firstChildElement("RunParameterSet"); !s.isNull();
             s = s.nextSiblingElement("RunParameterSet"))
            sets << s;
        return sets;
    }
    // The value attributes of a set's seven "ParameterValue" children, "ID" left out.
    static QStringList Values(const QDomElement& set)
    {
        QStringList values;
        for (QDomElement v = set.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
            QStringList parts;
            const QDomNamedNodeMap map = v.attributes();
            // Apart from the ID, a value carries at most one attribute in the sets tested, so the
            // map's order does not matter. The sample rates entry has none and yields an empty
            // string.
            for (int i = 0; i < map.count(); ++i)
                if (map.item(i).toAttr().name() != "ID")
                    parts << map.item(i).toAttr().name() + "=" + map.item(i).toAttr().value();
            values << parts.join(' ');
        }
        return values;
    }
    static QStringList Periods(const QDomElement& set)
    {
        QStringList periods;
        // The sample rates are the last of the seven values, and their per-sensor entries are
        // child elements rather than attributes.
        const QDomElement rates = set.lastChildElement("ParameterValue");
        for (QDomElement r = rates.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            EXPECT_EQ(r.tagName(), "SampleRates");
            periods << r.attribute("SensorID").right(3) + "=" + r.attribute("Period");
        }
        return periods;
    }
    // By default a run has mode 1, no period of its own and numbering switched on; the cases
    // change only what they test.
    static RunParameters::RunInfo Run(quint32 number, int mode = 1, double period = 0.0)
    {
        RunParameters::RunInfo run;
        run.mRunNumber = number;
        run.mName = QString("Run %1").arg(number);
        run.mDataSetID = kRunSet;
        run.mSamplingMode = mode;
        run.mPeriod = period;
        run.mRunNumbering = true;
        return run;
    }
};

TEST_F(RunParametersTest, AnEmptyTableWritesTheSevenDefinitionsAndTheDefaultSet)
{
    RunParameters table;
    const QDomElement group = Group(table);
    QStringList definitions;
    for (QDomElement d = group.firstChildElement("RunParameterDefinition"); !d.isNull();
         d = d.nextSiblingElement("RunParameterDefinition")) {
        EXPECT_EQ(AttributeNames(d), Sorted({"RunParameterID", "RunParameterAttributes", "RunParameterName"}));
        definitions << d.attribute("RunParameterID") + " " + d.attribute("RunParameterAttributes");
    }
    namespace P = ZData::DataParameter;
    // Compared as an ordered list, so moving a column fails here even if its content is unchanged.
    EXPECT_EQ(definitions, QStringList({P::RecordingStartTime.toString() + " 256", P::RunNumber.toString() + " 0",
                                        P::RunStartTime.toString() + " 256", P::RunName.toString() + " 0",
                                        P::RecordingMode.toString() + " 256", P::RunStopTime.toString() + " 256",
                                        P::SampleRates.toString() + " 256"}));
    EXPECT_EQ(ChildTags(group).count("RunParameterDefinition"), 7);

    const QList<QDomElement> sets = Sets(group);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets.first().attribute("RunParameterID"), ZData::AutoSetID.toString());
    // The start and stop times hold 4294967295, the largest unsigned 32-bit number, and the run
    // number is one below it. The empty last entry is the sample rates value, which has only an
    // ID.
    EXPECT_EQ(Values(sets.first()),
              QStringList({"RecordingStartTime=4294967295", "RunNumber=4294967294", "RunStartTime=4294967295",
                           "RunName=", "SamplingMode=1", "RunStopTime=4294967295", ""}));
    QStringList ids;
    for (QDomElement v = sets.first().firstChildElement(); !v.isNull(); v = v.nextSiblingElement())
        ids << v.attribute("ID");
    // The value helper leaves the IDs out, so this separately checks that the values follow the
    // same order as the definitions.
    EXPECT_EQ(ids, QStringList({P::RecordingStartTime.toString(), P::RunNumber.toString(), P::RunStartTime.toString(),
                                P::RunName.toString(), P::RecordingMode.toString(), P::RunStopTime.toString(),
                                P::SampleRates.toString()}));
}

TEST_F(RunParametersTest, EachRunGetsARateForEverySensorFromItsOwnPeriodOrTheSensors)
{
    // B is inserted before A, yet A is expected first, so the written order does not follow
    // insertion.
    Interface::sSensorPeriodMap.insert(kSensorB, 0.5);
    Interface::sSensorPeriodMap.insert(kSensorA, 0.1);
    RunParameters table;
    // A positive period applies to every sensor, so both get 0.02. The periods 0 and -1 of the
    // next two runs count as not set and fall back to each sensor's own 0.1 and 0.5.
    table.AddRun(Run(1, 1, 0.02));
    table.AddRun(Run(2, 1, 0.0));
    table.AddRun(Run(3, 1, -1.0));
    const QList<QDomElement> sets = Sets(Group(table));
    ASSERT_EQ(sets.size(), 4);
    EXPECT_EQ(Periods(sets.at(0)), QStringList({"0a}=0.02", "0b}=0.02"}));
    // The long form of 0.1 is its nearest double at 17 significant digits; 0.5 is exact in binary
    // and stays short.
    EXPECT_EQ(Periods(sets.at(1)), QStringList({"0a}=0.10000000000000001", "0b}=0.5"}));
    EXPECT_EQ(Periods(sets.at(2)), QStringList({"0a}=0.10000000000000001", "0b}=0.5"}));
    EXPECT_EQ(Periods(sets.at(3)), QStringList()) << "the default set has no rates";
}

TEST_F(RunParametersTest, ASensorWithoutAUsablePeriodStillHasItsRate)
{
    // Neither the run nor the sensor has a positive period here. The entry must still be written,
    // with 0, instead of being dropped.
    Interface::sSensorPeriodMap.insert(kSensorA, 0.0);
    RunParameters table;
    table.AddRun(Run(1, 1, 0.0));
    EXPECT_EQ(Periods(Sets(Group(table)).first()), QStringList({"0a}=0"}));
}

TEST_F(RunParametersTest, ASamplingModeOfZeroTakesTheTablesDefault)
{
    // Each pair is the mode given and the mode expected. Only 0 is replaced, by 1, which is the
    // default of an untouched table.
    const int modes[][2] = {{2, 2}, {1, 1}, {0, 1}};
    for (const auto& m : modes) {
        RunParameters table;
        table.AddRun(Run(1, m[0]));
        EXPECT_EQ(Values(Sets(Group(table)).first()).at(4), QString("SamplingMode=%1").arg(m[1])) << m[0];
    }
    RunParameters manual;
    // Set before the run is added, so the case holds whether the default is applied on adding or
    // on writing.
    manual.mDefaultSamplingMode = 2;
    manual.AddRun(Run(1, 0));
    EXPECT_EQ(Values(Sets(Group(manual)).first()).at(4), "SamplingMode=2");
}

TEST_F(RunParametersTest, RunsWithEqualNumbersAreAllKeptAndTheFirstIsFound)
{
    RunParameters table;
    RunParameters::RunInfo first = Run(4);
    first.mName = "first";
    RunParameters::RunInfo second = Run(4);
    second.mName = "second";
    // Clears the flag on the second run only, so that the filtered number list below can be told
    // from the full one.
    second.mRunNumbering = false;
    table.AddRun(first);
    table.AddRun(second);
    table.AddRun(Run(2));
    EXPECT_EQ(table.GetRunCount(), 3);
    RunParameters::RunInfo found;
    ASSERT_TRUE(table.GetRunInfo(4, found));
    EXPECT_EQ(found.mName, "first");
    // A marker that would be lost if the failed lookup below wrote to its output argument.
    found.mName = "untouched";
    EXPECT_FALSE(table.GetRunInfo(9, found));
    EXPECT_EQ(found.mName, "untouched");

    QList<unsigned int> all, flagged;
    table.GetRunNumbers(all, false);
    table.GetRunNumbers(flagged, true);
    EXPECT_EQ(all, QList<unsigned int>({4, 4, 2}));
    // The flagged list drops the second run but keeps the first, although both have number 4, so
    // filtering goes by run and not by number.
    EXPECT_EQ(flagged, QList<unsigned int>({4, 2}));
    const QList<QDomElement> sets = Sets(Group(table));
    ASSERT_EQ(sets.size(), 4);
    // Index 1 is the second run added. Runs are neither merged nor sorted by number, so run 2
    // stays behind both runs numbered 4.
    EXPECT_EQ(Values(sets.at(1)).at(3), "RunName=second");
    EXPECT_EQ(sets.at(1).attribute("RunParameterID"), kRunSet.toString());
}

TEST_F(RunParametersTest, AStartTimeIsWrittenAsSecondsSince1970WhateverTheTimeZone)
{
    // One zone lies behind UTC and the other ahead of it, so an offset applied in either direction
    // would show.
    for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        // Must come before the times are built, because their conversion to local time uses the
        // zone. The old zone returns at the end of each pass.
        TimeZone local(zone);
        RunParameters table;
        RunParameters::RunInfo run = Run(1);
        // The same instant reads 19:00 on 31 December in New York and 09:00 on 1 January in Tokyo.
        run.mStartTime = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
        run.mStopTime = QDateTime(QDate(2010, 1, 1), QTime(0, 1, 30), Qt::UTC).toLocalTime();
        table.AddRun(run);
        const QStringList written = Values(Sets(Group(table)).first());
        // From 1970 to 2010 there are 14610 days, and 14610 * 86400 = 1262304000. The recording
        // start and the run start both come from the run's start time.
        EXPECT_EQ(written.at(0), "RecordingStartTime=1262304000") << zone;
        EXPECT_EQ(written.at(2), "RunStartTime=1262304000") << zone;
        // The stop time is 1 minute 30 seconds later, hence 90 more.
        EXPECT_EQ(written.at(5), "RunStopTime=1262304090") << zone;
        EXPECT_EQ(written.at(1), "RunNumber=1");
    }
}

} // namespace
