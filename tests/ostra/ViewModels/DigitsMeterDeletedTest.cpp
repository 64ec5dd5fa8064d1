// The digits meter on the started data engine, whose controller keeps the
// ids of deleted data sources: connecting to a measurement the repository has
// deleted answers "MeasurementDeleted", any other id does not.
#include "GraphEngineFixture.h"

#include "viewmodels/DigitsMeterViewModel.h"

#include <memory>

class DigitsMeterDeletedTest : public GraphDataTest
{
protected:
    static std::string Connect(DigitsMeterViewModel& meter, int function, const std::string& id)
    {
        rapidjson::Document params;
        EXPECT_TRUE(JSONText::Parse(params, "{\"Function\":" + std::to_string(function) + ",\"MeasurementEUID\":\"" + id
                                                    + "\",\"UnitType\":0,\"RunNumber\":1}"));
        JSONDocument reply("d");
        meter.HandleRequest(params, reply);
        return reply.GetString();
    }
};

TEST_F(DigitsMeterDeletedTest, AMeasurementTheRepositoryDeletedIsNamedSo)
{
    ASSERT_TRUE(RunOnEngine([this] {
        Record(1);
        const ZDataToken kept = mRepository->AddUserEnteredData(QStringLiteral("Kept"), ZData::DataType::Numeric, true);
        const ZDataToken gone = mRepository->AddUserEnteredData(QStringLiteral("Gone"), ZData::DataType::Numeric, true);
        ASSERT_TRUE(mRepository->RemoveDataSource(gone.GetDataSourceID(), false));
        ASSERT_EQ(mRepository->GetDataMeasurement(gone.GetDataSourceID()), nullptr);

        // The main input of kind 5, both inputs of kind 14 (kind 5 has no auxiliary one).
        const std::pair<ViewModelType::Enum, int> connections[] = {
                {ViewModelType::DigitsMeter5, 1}, {ViewModelType::DigitsMeter14, 1}, {ViewModelType::DigitsMeter14, 5}};
        for (const auto& connection : connections) {
            DigitsMeterViewModel meter(ExperimentUID(QUuid::createUuid()), connection.first);
            {
                const int function = connection.second;
                const rapidjson::Document deleted = Result(Connect(meter, function, Braced(gone.GetDataSourceID())));
                ASSERT_TRUE(deleted.IsObject()) << function;
                ASSERT_TRUE(deleted.HasMember("MeasurementDeleted")) << Connect(meter, function, Braced(gone.GetDataSourceID()));
                EXPECT_TRUE(deleted["MeasurementDeleted"].GetBool());
                EXPECT_EQ(Text(deleted, "MeasurementEUID"), "{00000000-0000-0000-0000-000000000000}");
                EXPECT_EQ(deleted["UnitType"].GetInt(), 0);
                // A live measurement and an id nobody ever had are not deleted ones.
                EXPECT_FALSE(Result(Connect(meter, function, Braced(kept.GetDataSourceID()))).HasMember("MeasurementDeleted"));
                EXPECT_FALSE(Result(Connect(meter, function, Braced(ExperimentUID(QUuid::createUuid()))))
                                     .HasMember("MeasurementDeleted"));
            }
        }
    }));
}
