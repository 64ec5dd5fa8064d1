/*
 * Checks a wavelength axis built alone, as the repository's master, and as a proxy of that master.
 * The tests add wavelength spectra to the fixture's repository, or attach one to a lone axis by
 * its data token, and read back what the axis answers. A lone axis holds a data set for its
 * spectrum, while the master lists the spectrum but keeps no sets. Proxies share the master's
 * name, so a rename through one reaches the others.
 */
#include "Sources/AxisFixture.h"

#include "Sources/ZWavelengthMeasurement.h"

#include <QDomDocument>

namespace {

class WavelengthTest : public AxisTest
{
protected:
    ZWavelengthMeasurement* Master() const { return mRepository->GetMasterWavelengthMeasurement(); }
};

TEST_F(WavelengthTest, ANewWavelengthAxisAnswersItsFixedValues)
{
    // A null second argument makes the axis its own master, as IsMaster confirms below; the proxy
    // tests pass the master there.
    ZWavelengthMeasurement axis(QUuid::createUuid(), nullptr, nullptr);
    ZData::IIndependentMeasurement& measurement = axis;
    EXPECT_EQ(measurement.GetDataSourceType(), ZData::DataSourceType::WavelengthMeasurement);
    EXPECT_EQ(measurement.GetIndependentMeasurementType(), ZData::IndependentMeasurementType::Wavelength);
    EXPECT_EQ(measurement.GetIndependentVariableType(), ZData::IndependentVariableType::Wavelength);
    EXPECT_EQ(measurement.GetNaturalIndependentVariableType(), ZData::IndependentVariableType::Index);
    EXPECT_EQ(measurement.GetBaseUnit(), ZData::UnitType::Enum(0x508));
    EXPECT_EQ(measurement.GetDefaultUnit(), ZData::UnitType::Enum(0x508));
    EXPECT_EQ(measurement.GetGenericMeasurementType(), 91);
    EXPECT_EQ(measurement.GetDataGroup(), ZData::DataParameter::DataGroup::Run);
    EXPECT_EQ(measurement.GetNumberFormatter().GetFixedPrecision(), 3);
    EXPECT_EQ(measurement.GetMeasurementName(), QStringLiteral("?Wavelength?"));
    EXPECT_EQ(measurement.GetSymbolName(), QStringLiteral("?wavelen?"));
    EXPECT_TRUE(measurement.IsStartValueOnInterval(QUuid::createUuid()));
    EXPECT_TRUE(measurement.DataSetsTrackRuns());
    EXPECT_FALSE(measurement.CanSetBaseUnit());
    EXPECT_TRUE(measurement.IsMaster());
    EXPECT_EQ(measurement.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);

    ExperimentUID id;
    // The id starts out default-constructed and must stay so: neither call may create a set or
    // hand out an identifier.
    measurement.CreatePredictionDataSet(id, QStringLiteral("p"), 1, ZData::IndependentVariableType::Time);
    measurement.CreateReferenceDataSet(ZData::DataParameter::DataGroup::Run, 1, id);
    EXPECT_EQ(id, ExperimentUID());
    EXPECT_EQ(measurement.GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

TEST_F(WavelengthTest, TheResolutionIsFixedWhateverTheSetsAre)
{
    auto* spectrum = new SourceMeasurement();
    spectrum->mIndependentType = ZData::IndependentVariableType::Wavelength;
    ZDataSet* set = spectrum->AddRun(1, 1e-10);
    FillRegular(*set, 400.0, 400.0 + 1e-9);
    mRepository->AddDataSource(spectrum);
    ZWavelengthMeasurement axis(QUuid::createUuid(), nullptr, nullptr);
    axis.AddAssociation(spectrum->GetDataToken());
    ASSERT_EQ(axis.GetAssociations().size(), 1);
    // The two checks belong together: _GetResolution drops below the constant for values this
    // close to each other, which shows that the set would refine the resolution if GetResolution
    // took it into account.
    EXPECT_EQ(axis.GetResolution(), ZData::MaxMeasurementResolution);
    EXPECT_LT(axis._GetResolution(), ZData::MaxMeasurementResolution);
    ZDataSet* own = axis.GetDataSet(set->GetSetID());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetIndependentVariableType(), ZData::IndependentVariableType::Wavelength);
}

TEST_F(WavelengthTest, TheInformationOnlyMasterFollowsSpectraWithoutSets)
{
    auto* spectrum = new SourceMeasurement();
    spectrum->mIndependentType = ZData::IndependentVariableType::Wavelength;
    AppendTimes(*spectrum->AddRun(1), {400.0, 500.0});
    mRepository->AddDataSource(spectrum);
    // Adding the source to the repository is enough to associate it; no AddAssociation call is
    // made here.
    EXPECT_EQ(Master()->GetAssociations().size(), 1);
    EXPECT_EQ(Master()->GetNumberOfDataSets(ZData::DataSetFilter::AllSets), 0u);
}

TEST_F(WavelengthTest, AProxyRenamesItsMasterAndNothingIsSaved)
{
    ZWavelengthMeasurement proxy(QUuid::createUuid(), Master(), nullptr);
    ZWavelengthMeasurement other(QUuid::createUuid(), Master(), nullptr);
    proxy.SetLongName(QStringLiteral("Lambda"));
    EXPECT_EQ(Master()->GetMeasurementName(), QStringLiteral("Lambda"));
    // This proxy was built before the rename and never received the call, so a name copied at
    // construction would be out of date here.
    EXPECT_EQ(other.GetMeasurementName(), QStringLiteral("Lambda"));
    EXPECT_FALSE(proxy.IsMaster());

    proxy.SetInternal(true);
    EXPECT_TRUE(proxy.GetSaveFlag());
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    Master()->Save(element);
    // Open gets the bare element that Save left. Taking the absent attributes for empty values
    // would wipe the name set above.
    Master()->Open(element);
    EXPECT_TRUE(element.attributes().isEmpty());
    EXPECT_EQ(Master()->GetLongName(), QStringLiteral("Lambda"));
}

TEST_F(WavelengthTest, DestroyingAProxyTellsItsListenersExactlyOnce)
{
    auto* proxy = new ZWavelengthMeasurement(QUuid::createUuid(), Master(), nullptr);
    int told = 0;
    struct Counter : ZEventHandlerHost
    {
        int* count;
        void On(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
        {
            EXPECT_FALSE(args.mRecoverable);
            ++*count;
        }
    } counter;
    // The subscription holds the address of counter, which points at told, so both must outlive
    // the proxy; that is why the proxy is on the heap and deleted by hand.
    counter.count = &told;
    proxy->SourceDeletedEvent.Subscribe(
        ZTwoArgDelegate<Counter, Counter, ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs&>(&counter,
                                                                                                   &Counter::On));
    delete proxy;
    EXPECT_EQ(told, 1);
}

} // namespace
