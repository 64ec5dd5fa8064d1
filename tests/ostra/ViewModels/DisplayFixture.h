#pragma once

// The display view models (oscilloscope, table, multi-meter) beside the
// experiment-control view model: the real repository and experiment control
// on the fake hardware manager, page events recorded, and the language texts
// the displays name columns and runs with.
#include "ViewModels/ExperimentControlViewModelFixture.h"

#include "viewmodels/ViewModelBase.h"

#include "Sources/ZUserEnteredDataMeasurement.h"


#include <string>

class DisplayTest : public ExperimentControlViewModelTest
{
protected:
    void SetUp() override
    {
        ExperimentControlViewModelTest::SetUp();
        ASSERT_TRUE(OstraTest::WriteFile(mResources.path() + QStringLiteral("/Strings/Ostra_enu.json"),
                                         "{\"3\":\"enu\",\"20202\":\"Run %d\",\"32005\":\"Column %1\","
                                         "\"11100\":\"units\"}"));
        LocaleManager::destroyInstance();
    }

    // The whole reply of one request to a view model; it must be the very
    // text a reply tree of the same content writes (the long lists are
    // written straight, without a tree).
    static std::string Ask(ViewModelBase& model, const std::string& params)
    {
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, params)) << params;
        JSONDocument reply("d");
        model.HandleRequest(document, reply);
        const std::string text = reply.GetString();
        EXPECT_EQ(text, TreeText(text)) << params;
        return text;
    }
    // The text of the reply read back into a tree and written from it.
    static std::string TreeText(const std::string& text)
    {
        rapidjson::Document parsed;
        parsed.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (parsed.HasParseError() || !parsed.IsObject())
            return "(no JSON object)";
        JSONDocument tree(JSONText::StringMember(parsed, "id"));
        for (auto& member : parsed.GetObject())
            if (member.name != "jsonrpc" && member.name != "id")
                tree.AddMember(rapidjson::Value(member.name, tree.GetAllocator()),
                               rapidjson::Value(member.value, tree.GetAllocator()), tree.GetAllocator());
        return tree.GetString();
    }
    // Its "result"; null when the reply has none.
    static rapidjson::Document AskResult(ViewModelBase& model, const std::string& params)
    {
        const std::string text = Ask(model, params);
        rapidjson::Document document;
        EXPECT_TRUE(JSONText::Parse(document, text)) << text;
        rapidjson::Document result;
        if (const rapidjson::Value* value = JSONText::FindMember(document, "result"))
            result.CopyFrom(*value, result.GetAllocator());
        return result;
    }
    static bool HasResult(const std::string& reply) { return reply.find("\"result\"") != std::string::npos; }

    // A user-entered column with one data set holding the values.
    ZUserEnteredDataMeasurement* Column(const QString& name, const QVector<double>& values)
    {
        const ZDataToken token = mRepository->AddUserEnteredData(name, ZData::DataType::Numeric, true);
        auto* column = dynamic_cast<ZUserEnteredDataMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
        EXPECT_NE(column, nullptr);
        ExperimentUID set;
        column->CreateUEDDataSet(set, name + QStringLiteral(" set"));
        ZData::IDataEdit* edit = column->GetDataEdit(set);
        EXPECT_NE(edit, nullptr);
        for (int i = 0; edit && i < values.size(); ++i)
            edit->SetDataAtIndex(unsigned(i), ZDataValue(double(i)), ZDataValue(values[i]));
        return column;
    }

    // A recording of run 1 in the mode, the sensor sending one point per keep or per period.
    void RecordRun(const Sensor& sensor, const std::vector<std::pair<double, double>>& points)
    {
        Namespaces::ZNumberedObjectID run;
        ASSERT_TRUE(mControl->StartRecording(run));
        sensor.mHardware->SendPoints(points);
        mControl->StopActivity();
        ASSERT_TRUE(OstranaTest::WaitUntil([&] { return mControl->GetState() == ExperimentControls::State::Idle; },
                                           2000));
    }

    // Lets queued bundle work (alignment, statistics) run on this thread until done holds.
    static bool Settle(const std::function<bool()>& done, int milliseconds = 3000)
    {
        return OstranaTest::WaitUntil(done, milliseconds);
    }
};
