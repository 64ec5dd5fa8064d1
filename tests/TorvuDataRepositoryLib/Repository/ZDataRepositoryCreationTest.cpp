/*
 * Checks how the repository turns registered system constants into experimental constant sources.
 * The fixture registers two constants, one with a measurement type and unit, the other with a unit
 * text, and the tests then trigger creation through Reset() or AddRegisteredSystemConstants().
 * Results are read back by walking mDataSources, so list order and deleted entries count in the
 * comparisons.
 */
#include "RepositoryFixture.h"

#include "Sources/ZExperimentalConstant.h"

namespace {

using ZData::ConfiguredSystemConstantType;

// The values show up in the expected texts: a live Gravity constant reads "Gravity 7", a deleted
// one "Gravity 7*".
constexpr auto kGravity = ConfiguredSystemConstantType::Enum(7);
constexpr auto kLight = ConfiguredSystemConstantType::Enum(8);

class SystemConstantTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        mRepository->RegisterSystemConstant(kGravity, "Gravity", "g", ZDataValue(9.81),
                                            ZData::GenericMeasurementType::Enum(12), ZData::UnitType::Enum(0x0101));
        // This overload takes a unit text in place of measurement type and unit; the source then
        // reports UnitType::Custom and generic type 1000.
        mRepository->RegisterSystemConstant(kLight, "Light", "", ZDataValue(3e8), "furlongs");
    }

    // The system constants in list order as "name type" texts, deleted ones marked.
    QStringList SystemConstants() const
    {
        QStringList list;
        for (ZDataSource* source : mRepository->mDataSources) {
            const auto* constant = dynamic_cast<const ZExperimentalConstant*>(source);
            if (constant && !constant->IsUserDefinedConstant())
                list << QString("%1 %2%3").arg(constant->GetLongName()).arg(constant->GetConstantType())
                            .arg(constant->IsDeleted() ? "*" : "");
        }
        return list;
    }
    const ZExperimentalConstant* Constant(const QString& name) const
    {
        // The first source of that name decides: if it is not an experimental constant, the cast
        // gives nullptr and the search ends.
        for (ZDataSource* source : mRepository->mDataSources)
            if (source->GetLongName() == name)
                return dynamic_cast<const ZExperimentalConstant*>(source);
        return nullptr;
    }
};

TEST_F(SystemConstantTest, RegistrationAloneCreatesNothing)
{
    EXPECT_TRUE(SystemConstants().isEmpty());
}

TEST_F(SystemConstantTest, ResetCreatesEachRegisteredConstantFromItsRecord)
{
    mRepository->Reset();
    // Stops the test on a mismatch, since the results of Constant() are dereferenced unchecked
    // below.
    ASSERT_EQ(SystemConstants(), QStringList({"Gravity 7", "Light 8"}));

    const ZExperimentalConstant* gravity = Constant("Gravity");
    EXPECT_EQ(gravity->GetMeasurementName(), "Gravity");
    EXPECT_EQ(gravity->GetSymbolName(), "g");
    EXPECT_EQ(gravity->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(12));
    EXPECT_EQ(gravity->GetBaseUnit(), ZData::UnitType::Enum(0x0101));
    EXPECT_EQ(gravity->GetDefaultUnit(), ZData::UnitType::Enum(0x0101));
    EXPECT_FALSE(gravity->IsUserDefined());
    ZDataValue value;
    gravity->GetDataValue(value);
    EXPECT_EQ(value.GetNumber(), 9.81);

    const ZExperimentalConstant* light = Constant("Light");
    EXPECT_EQ(light->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(1000));
    EXPECT_EQ(light->GetDefaultUnit(), ZData::UnitType::Custom);
    EXPECT_EQ(light->GetDefaultUnitString(), "furlongs");

    // Every reset rebuilds them once; adding again finds them present.
    mRepository->Reset();
    mRepository->AddRegisteredSystemConstants();
    EXPECT_EQ(SystemConstants(), QStringList({"Gravity 7", "Light 8"}));
}

TEST_F(SystemConstantTest, ADeletedConstantStillCountsButAUserConstantDoesNot)
{
    mRepository->Reset();
    const ExperimentUID gravity = Constant("Gravity")->GetID();
    mRepository->RemoveDataSourceFromList(gravity, true);
    mRepository->RemoveDataSourceFromList(Constant("Light")->GetID(), false);
    const ZDataToken user = mRepository->AddExperimentalConstant("Mine", ZDataValue(1.0), true);
    // "Mine" gets Light's type, so its user-defined flag is what keeps it from standing in for the
    // removed Light.
    dynamic_cast<ZExperimentalConstant*>(mRepository->FindDataSource(user.GetDataSourceID()))->SetConstantType(kLight);

    mRepository->AddRegisteredSystemConstants();

    // Gravity, though deleted, still fills type 7 and is not created twice; Light was removed for
    // good and is made anew.
    EXPECT_EQ(SystemConstants(), QStringList({"Gravity 7*", "Light 8"}));
    // Recovering the deleted one leaves one constant of its type.
    EXPECT_TRUE(mRepository->RecoverDataSource(gravity));
    mRepository->AddRegisteredSystemConstants();
    EXPECT_EQ(SystemConstants(), QStringList({"Gravity 7", "Light 8"}));
}

} // namespace
