// Every method of every handler's table, through the dispatcher as the page
// sends it: with the valid params of the request replay's list, with each of
// their members mistyped, with empty params, with none, and a name in no row
// for each object. Each request must be answered exactly once (an empty text
// counts: it is the answer of the handlers that give the page none).
#include "DispatcherFixture.h"

#include "TestDataDir.h"
#include "accounts/UserHandler.h"
#include "camera/CameraHandler.h"
#include "engine/DataEngineHandler.h"
#include "hardware/BreezelHandler.h"
#include "hardware/FirmwareUpdaterHandler.h"
#include "hardware/RoverlyAccessoryHandler.h"
#include "hardware/SensorHandler.h"
#include "hardware/SensorSummaryHandler.h"
#include "hardware/SignalGeneratorHandler.h"
#include "import/OTKHandler.h"
#include "support/LocaleHandler.h"
#include "support/TestHandler.h"
#include "viewmodels/ViewModelHandler.h"
#include "workbook/FileHandler.h"
#include "workbook/FileTransferHandler.h"
#include "workbook/ServerHandler.h"
#include "workbook/WorkbookHandler.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

const QString kRequests = QStringLiteral(OSTRANA_TEST_DATA_DIR "/Replay/RequestReplay.requests");

struct Table
{
    const char* object;
    std::function<std::vector<std::string>()> names;
};

const std::vector<Table>& Tables()
{
    static const std::vector<Table> tables = {
        {"CameraHandler", &CameraHandler::MethodNames},
        {"DataEngineHandler", &DataEngineHandler::MethodNames},
        {"FileHandler", &FileHandler::MethodNames},
        {"FileTransferHandler", &FileTransferHandler::MethodNames},
        {"FirmwareUpdaterHandler", &FirmwareUpdaterHandler::MethodNames},
        {"LocaleHandler", &LocaleHandler::MethodNames},
        {"SensorHandler", &SensorHandler::MethodNames},
        {"SensorSummaryHandler", &SensorSummaryHandler::MethodNames},
        {"ServerHandler", &ServerHandler::MethodNames},
        {"SignalGeneratorHandler", &SignalGeneratorHandler::MethodNames},
        {"BreezelHandler", &BreezelHandler::MethodNames},
        {"RoverlyAccessoryHandler", &RoverlyAccessoryHandler::MethodNames},
        {"OTKHandler", &OTKHandler::MethodNames},
        {"UserHandler", &UserHandler::MethodNames},
        {"ViewModelHandler", &ViewModelHandler::MethodNames},
        {"WorkbookHandler", &WorkbookHandler::MethodNames},
        {"TestHandler", &TestHandler::MethodNames},
    };
    return tables;
}

// Left out as the replay leaves them out: the first stops the dispatcher for
// good, the second keeps its thread counting for ten seconds.
const std::set<std::string> kLeftOut = {"initiateSystemShutdown", "startBackgroundCounter"};

} // namespace

class EveryMethodAnswersOnce : public DispatcherFixture
{
protected:
    // The text with its variables put in; false when one has no value.
    bool Substitute(QString& text) const
    {
        static const QRegularExpression name(QStringLiteral("\\$([A-Za-z_][A-Za-z0-9_]*)"));
        QRegularExpressionMatch match;
        while ((match = name.match(text)).hasMatch()) {
            if (!mVariables.contains(match.captured(1)))
                return false;
            text.replace(match.capturedStart(), match.capturedLength(), mVariables.value(match.captured(1)));
        }
        return true;
    }

    // The valid params the replay's list gives each object's method.
    QMap<QString, QStringList> ValidParams() const
    {
        QMap<QString, QStringList> params;
        QFile file(kRequests);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << kRequests.toStdString();
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 4 || (words[0] != QLatin1String("each") && words[0] != QLatin1String("send")))
                continue;
            const int arrow = words.indexOf(QStringLiteral("=>"));
            if (arrow >= 0)
                words = words.mid(0, arrow);
            QString text = QStringList(words.mid(3)).join(QLatin1Char(' '));
            if (text == QLatin1String("-") || !Substitute(text))
                continue;
            params[words[1] + QLatin1Char(':') + words[2]].append(text);
        }
        return params;
    }

    static std::string Envelope(int id, const std::string& object, const std::string& method, const std::string& params)
    {
        std::string text = "{\"id\":\"once" + std::to_string(id) + "\",\"object\":\"" + object + "\",\"method\":\""
                           + method + "\"";
        if (params != "-")
            text += ",\"params\":" + params;
        return text + ",\"sessionId\":\"system\"}";
    }

    // Dispatches the request and waits for its answer and its end.
    void Ask(const std::string& object, const std::string& method, const std::string& params)
    {
        const size_t before = mReplies.size();
        const std::string request = Envelope(++mSent, object, method, params);
        ASSERT_EQ(ThreadDispatcher::DispatchRequest(request), ThreadDispatcherError::None) << request;
        EXPECT_TRUE(OstranaTest::WaitUntil([&] { return mReplies.size() > before; }, 10000))
            << "no answer to " << request;
        EXPECT_TRUE(
            OstranaTest::WaitUntil([] { return ThreadDispatcher::sInstance->GetActiveRequestCount() == 0; }, 10000))
            << request;
    }

    void AskEachVariant(const std::string& object, const std::string& method, const QStringList& valid)
    {
        for (const QString& text : valid) {
            rapidjson::Document params;
            params.Parse(text.toUtf8().constData());
            ASSERT_TRUE(params.IsObject()) << text.toStdString();
            Ask(object, method, ReplayText::Json(params));
            for (rapidjson::SizeType i = 0; i < params.MemberCount(); ++i) {
                rapidjson::Document changed;
                changed.CopyFrom(params, changed.GetAllocator());
                rapidjson::Value& member = (changed.MemberBegin() + i)->value;
                member = ReplayText::Mistyped(member, changed.GetAllocator());
                Ask(object, method, ReplayText::Json(changed));
            }
        }
        Ask(object, method, "{}");
        Ask(object, method, "-");
    }

    int mSent = 0;
};

TEST_F(EveryMethodAnswersOnce, EachRequestGetsOneAnswer)
{
    TorvuSensor* probe = PlugAlone(7);
    ASSERT_NE(probe, nullptr);
    mVariables.insert(QStringLiteral("sensor"), QString::fromStdString(Id(probe)));
    mVariables.insert(QStringLiteral("measurement"), QString::fromStdString(Id(Measurement(probe, 1))));
    Settle();

    const QMap<QString, QStringList> valid = ValidParams();
    ASSERT_FALSE(valid.isEmpty());
    int methods = 0;
    for (const Table& table : Tables()) {
        const std::vector<std::string> names = table.names();
        EXPECT_FALSE(names.empty()) << table.object;
        for (const std::string& method : names) {
            if (kLeftOut.count(method))
                continue;
            ++methods;
            const QString key = QString::fromLatin1(table.object) + QLatin1Char(':') + QString::fromStdString(method);
            ASSERT_NO_FATAL_FAILURE(AskEachVariant(table.object, method, valid.value(key)));
        }
        ASSERT_NO_FATAL_FAILURE(Ask(table.object, "noSuchMethod", "{}"));
    }
    EXPECT_GT(methods, 200);

    // A second answer of any request would come in after its first.
    Settle();
    OstranaTest::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(mReplies.size(), size_t(mSent));
}
