/*
 * Checks the two time bases that ImportHelper writes into a repository element, the master time
 * and the data timer. Each WriteToDOM puts one measurement element into the section, and the
 * fixture's helpers fetch it back for comparison. Both ids live in static members that outlast a
 * test, so the expected texts read them from there instead of naming fixed values.
 */
#include "ImportModelFixture.h"

#include "Formatting/ZNumberFormatter.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "ImportModel/TimeBases.h"
#include "Repository/IRepository.h"

using namespace ImportModelTesting;
using ImportHelper::DataTimer;
using ImportHelper::MasterTime;

namespace {

class TimeBasesTest : public ImportModelTest
{
protected:
    QDomElement Master(ZNumberFormatter* formatter = nullptr)
    {
        QDomElement repository = Section("DataRepository");
        MasterTime::WriteToDOM(repository, formatter);
        return repository.firstChildElement("MasterTimeMeasurement");
    }
    QDomElement Timer()
    {
        QDomElement repository = Section("DataRepository");
        DataTimer::WriteToDOM(repository);
        return repository.firstChildElement("DataTimerMeasurement");
    }
};

TEST_F(TimeBasesTest, TheIdsAreMadeOnceAndReusedByLaterConversions)
{
    // The conversions come first because writing the element is what makes the id; the static
    // members are compared afterwards.
    const QString master = Master().attribute("EUID");
    const QString timer = Timer().attribute("EUID");
    EXPECT_EQ(master, MasterTime::sMasterTimeUniqueID.toString());
    EXPECT_EQ(timer, DataTimer::sDataTimerUniqueID.toString());
    EXPECT_FALSE(MasterTime::sMasterTimeUniqueID.isNull());
    EXPECT_NE(master, timer);
    ImportHelper::Reset();
    EXPECT_EQ(Master().attribute("EUID"), master) << "nothing in the model resets them";
    EXPECT_EQ(Timer().attribute("EUID"), timer);

    // As the zipped-format converter does at each of its imports.
    MasterTime::sMasterTimeUniqueID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The write takes whatever id the static member holds, so replacing it changes the master
    // only; the timer has its own.
    EXPECT_NE(Master().attribute("EUID"), master);
    EXPECT_EQ(Timer().attribute("EUID"), timer);
}

TEST_F(TimeBasesTest, WithoutATimeSourceTheMasterIsNamedByTheGenericTimeType)
{
    // The names "Time" and "t" below hold only while no repository is there to supply a time
    // source.
    ASSERT_EQ(ZData::Repository(), nullptr);
    const QDomElement element = Master();
    EXPECT_EQ(Canonical(element),
              "<MasterTimeMeasurement DefaultMaximumDisplayValue=\"10\" DefaultMinimumDisplayValue=\"0\""
              " DefaultPrecision=\"2\" DefaultUnit=\"256\" EUID=\"" + MasterTime::sMasterTimeUniqueID.toString()
                  + "\" GenericType=\"1\" LongName=\"Time\" MeasurementName=\"Time\" NamingConvention=\"2\""
                    " ShortName=\"Time\" ShowUnits=\"1\" SymbolName=\"t\" Visible=\"TRUE\"/>");
}

TEST_F(TimeBasesTest, AFormatterIsWrittenAsTheMastersOnlyChild)
{
    ZNumberFormatter formatter;
    formatter.SetSignificantFigures(4);
    EXPECT_EQ(ChildTags(Master(&formatter)), QStringList({"DataSourceNumberFormatter"}));
    EXPECT_FALSE(Master().hasChildNodes());
}

TEST_F(TimeBasesTest, TheDataTimerIsAHiddenOneSecondTimer)
{
    // Unlike the master it has empty names, Visible FALSE, and the extra attributes DataGroup 0
    // and Period 1; the display range 0 to 10, the precision and the unit are the same.
    EXPECT_EQ(Canonical(Timer()),
              "<DataTimerMeasurement DataGroup=\"0\" DefaultMaximumDisplayValue=\"10\""
              " DefaultMinimumDisplayValue=\"0\" DefaultPrecision=\"2\" DefaultUnit=\"256\" EUID=\""
                  + DataTimer::sDataTimerUniqueID.toString()
                  + "\" GenericType=\"1\" LongName=\"\" MeasurementName=\"\" NamingConvention=\"2\" Period=\"1\""
                    " ShortName=\"\" ShowUnits=\"1\" SymbolName=\"\" Visible=\"FALSE\"/>");
}

} // namespace
