// The firmware-updater requests over the real firmware manager, whose list
// holds records put in as arriving devices would be listed.
#include "PageText.h"
#include "Firmware/TorvuFirmwareMgrAccess.h"
#include "OstraTestSupport.h"
#include "hardware/FirmwareUpdaterHandler.h"

#include "Upgrade/TorvuFirmwareDevice.h"
#include "Upgrade/TorvuFirmwareInfo.h"
#include "Upgrade/TorvuFirmwareMgr.h"

#include "Codecs/RapidJSONHeaders.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <string>
#include <thread>

namespace {

using OstraTest::CompletionRecord;
using State = TorvuFirmwareDevice::State;

// Brace-friendly form of one firmware part, so that a test can write a part as one row. The
// version pairs are major then minor; an optional version of {0, 0} stands for a part without one.
struct PartFields
{
    const char* name;
    int type;
    int device[2];
    int file[2];
    int optional[2];
    bool boot;
    bool wireless;
};

// Turns a row into the manager's own record. The device version is set from separate numbers,
// while the file and optional versions are packed into one integer first.
TorvuFirmwareInfo Part(const PartFields& fields)
{
    TorvuFirmwareInfo part;
    part.mPartName = QString::fromUtf8(fields.name);
    part.mFirmwareType = fields.type;
    part.SetDeviceVersion(fields.device[0], fields.device[1], 0, 0);
    // Major goes into the upper 16 bits and minor into the lower: {1, 10} becomes 65536 + 10 =
    // 65546, above {1, 2} at 65538. A minor number must stay below 65536 or it would spill into
    // the major.
    part.SetFileVersion(fields.file[0] << 16 | fields.file[1]);
    part.SetOptionalVersion(fields.optional[0] << 16 | fields.optional[1]);
    part.mBootMode = fields.boot;
    part.mWirelessOnly = fields.wireless;
    return part;
}

// The parser copies the strings into the document, so the text may be a temporary. Parse errors
// are not checked here; a failed parse leaves a null document, which callers must not index.
rapidjson::Document Parsed(const std::string& text)
{
    rapidjson::Document document;
    document.Parse(text.c_str());
    return document;
}

class FirmwareUpdaterHandlerTest : public ::testing::Test
{
protected:
    // Manager and handler are both reached through process-wide instances, so what one test leaves
    // in them would be seen by the next.
    void SetUp() override
    {
        mManager = TorvuFirmwareMgr::Instance();
        mManager->Reset();
        // Whatever an earlier test left current, or as progress and status text, goes.
        Call("ignoreUpdates");
        Call("updateFirmware");
        // An empty status text matters to the first test, which compares the whole reply including
        // its "firmwareInfo".
        Status(-1, QString());
    }
    void TearDown() override { mManager->Reset(); }

    // Lists one device and returns the pointer the manager's list gives back. The record is filled
    // in completely before it is listed. Devices take positions in the order of these calls, and
    // the replies use that position as "id". The pointer must not be followed once the record has
    // been removed.
    TorvuFirmwareDevice* Add(const QString& portName, int productId, std::initializer_list<PartFields> parts,
                             int state = State::kPending, bool viaTethra = false)
    {
        auto* device = new TorvuFirmwareDevice(mManager);
        device->mPortName = portName;
        device->mProductID = productId;
        for (const PartFields& part : parts)
            device->mFirmwareInfo.append(Part(part));
        device->mViaTethra = viaTethra;
        device->mState = state;
        return TorvuFirmwareMgrAccess::Add(*mManager, device);
    }
    // Raises the manager's status event directly, on the calling thread, so a test can play the
    // part of the polling thread without any real upgrade.
    void Status(int percent, const QString& partName)
    {
        TorvuFirmwareUpgradeStatusEventArgs status;
        status.mPercent = percent;
        status.mPartName = partName;
        mManager->UpgradeStatus.Raise(status);
    }
    // Sends one request through the page's entry point and returns the raw reply. The params are
    // pasted in as they are, so they must already be valid JSON. The id is fixed to "f", which the
    // tests comparing whole replies rely on.
    static std::string Call(const std::string& method, const std::string& params = "{}")
    {
        CompletionRecord record;
        PageText::Send(&FirmwareUpdaterHandler::handle,
                       "{\"id\":\"f\",\"object\":\"FirmwareUpdaterHandler\",\"method\":\"" + method
                       + "\",\"params\":" + params + "}",
                       record.Completion());
        const auto calls = record.Calls();
        // Each request must be answered exactly once. This is an EXPECT because a gtest ASSERT
        // cannot be used in a function that returns a value; the next line therefore has to cope
        // with no answer at all.
        EXPECT_EQ(calls.size(), 1u) << method;
        return calls.empty() ? std::string() : calls[0].response;
    }
    static rapidjson::Document Interfaces(const std::string& params = "{}")
    {
        return Parsed(Call("getInterfaces", params));
    }
    // Unwraps the single entry of the progress reply; any other shape gives a null document.
    // Asking is not free of effects: a failed update is told by the first request after it and
    // gone in the second.
    static rapidjson::Document Progress()
    {
        // The reply owns its memory and dies with this function, so the entry is copied deeply
        // into the allocator of the returned document.
        rapidjson::Document reply = Parsed(Call("getUpdateFirmwareProgress"));
        rapidjson::Document progress;
        if (reply.IsObject() && reply["result"].IsArray() && reply["result"].Size() == 1)
            progress.CopyFrom(reply["result"][0], progress.GetAllocator());
        return progress;
    }
    // Asks the handler itself, since replies name a device by list position and do not say which
    // one is current. Tests compare the pointer without following it.
    static const TorvuFirmwareDevice* Current() { return FirmwareUpdaterHandler::getInstance()->GetCurrentDevice(); }

    TorvuFirmwareMgr* mManager = nullptr;
};

TEST_F(FirmwareUpdaterHandlerTest, WithoutACurrentDeviceTheProgressIsFinished)
{
    // The whole text is compared, which also pins the order of the members and the indentation of
    // four blanks.
    EXPECT_EQ(Call("getUpdateFirmwareProgress"),
              "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"f\",\n    \"firmwareInfo\": \"\",\n    \"result\": [\n"
              "        {\n            \"id\": 1,\n            \"method\": \"FirmwareUpdaterManager::updateFirmware\",\n"
              "            \"status\": \"FINISHED\",\n            \"currentProgress\": 100,\n"
              "            \"maxProgress\": 100,\n            \"message\": \"\"\n        }\n    ]\n}");
}

TEST_F(FirmwareUpdaterHandlerTest, OnlyPartsOlderThanTheirFilesAreListedLastPartFirst)
{
    // The first two devices have a part older than its file, so their state alone must keep them
    // out. The third is pending, but its 3.0 is ahead of the file's 2.9.
    Add(QStringLiteral("Done"), 10, {{"Old", 18, {1, 0}, {2, 0}, {0, 0}, false, false}}, State::kFinished);
    Add(QStringLiteral("Declined"), 10, {{"Old", 18, {1, 0}, {2, 0}, {0, 0}, false, false}}, State::kDeclined);
    Add(QStringLiteral("Newer"), 11, {{"Ahead", 20, {3, 0}, {2, 9}, {0, 0}, false, false}});
    // Main is level with its file at 1.4 and drops out, while Radio at 1.2 is behind 1.10. The
    // state is already kGo, which does not keep a device out of the list.
    TorvuFirmwareDevice* wanted = Add(QStringLiteral("Wanted"), 13,
                                      {{"Main", 10, {1, 4}, {1, 4}, {0, 0}, false, false},
                                       {"Radio", 29, {1, 2}, {1, 10}, {0, 0}, false, true}},
                                      State::kGo, true);
    rapidjson::Document reply = Interfaces();
    ASSERT_TRUE(reply["result"].IsArray());
    ASSERT_EQ(reply["result"].Size(), 1u);
    const rapidjson::Value& device = reply["result"][0];
    // Three devices were added before it, at positions 0 to 2. Those left out of the reply still
    // count.
    EXPECT_EQ(device["id"].GetInt(), 3) << "its position in the manager's list";
    EXPECT_EQ(device["connectionType"].GetInt(), 1) << "through the adapter";
    ASSERT_EQ(device["firmwareInfoList"].Size(), 1u);
    const rapidjson::Value& part = device["firmwareInfoList"][0];
    EXPECT_STREQ(part["name"].GetString(), "Radio");
    EXPECT_STREQ(part["currentVersion"].GetString(), "1.2");
    // Minor versions are whole numbers, so 10 is newer than 2; compared as text, "1.10" would come
    // before "1.2" and the part would be missing.
    EXPECT_STREQ(part["latestVersion"].GetString(), "1.10");
    EXPECT_EQ(part["wirelessConnection"].GetInt(), 1);
    EXPECT_FALSE(part["isOptionalUpdate"].GetBool());
    // Listing has a side effect: the offered device becomes the current one, on which
    // updateFirmware and ignoreUpdates then act.
    EXPECT_EQ(Current(), wanted);

    // Asked for by the user, every part is listed, the last first.
    wanted->mUpdateRequested = true;
    reply = Interfaces();
    // Main now appears although its device and file versions are equal.
    ASSERT_EQ(reply["result"][0]["firmwareInfoList"].Size(), 2u);
    EXPECT_STREQ(reply["result"][0]["firmwareInfoList"][0]["name"].GetString(), "Radio");
    EXPECT_STREQ(reply["result"][0]["firmwareInfoList"][1]["name"].GetString(), "Main");
    EXPECT_EQ(reply["result"][0]["firmwareInfoList"][1]["wirelessConnection"].GetInt(), 0);
}

TEST_F(FirmwareUpdaterHandlerTest, OptionalUpdatesAndBootModeVersionsAreShownAsThePageExpects)
{
    // One part with the two values the page derives from it: the version text shown and whether
    // the update may be skipped.
    struct Case
    {
        PartFields part;
        const char* current;
        bool optional;
    };
    // An update is optional when the device has at least the optional version: 2.5 against 2.0 is,
    // 1.9 against 2.0 is not, and 0.0 means there is none. In boot mode, types 35 and 32 show 0.0,
    // but type 10 keeps its 3.1, so flag and type both count. The fifth row is not optional
    // although 3.1 is above 3.0, in line with the 0.0 it shows.
    const Case cases[] = {
        {{"A", 10, {2, 5}, {2, 7}, {2, 0}, false, false}, "2.5", true},
        {{"A", 10, {2, 5}, {2, 7}, {0, 0}, false, false}, "2.5", false},
        {{"A", 10, {1, 9}, {2, 7}, {2, 0}, false, false}, "1.9", false},
        {{"Q", 35, {3, 1}, {3, 2}, {0, 0}, true, false}, "0.0", false},
        {{"Q", 32, {3, 1}, {3, 2}, {3, 0}, true, false}, "0.0", false},
        {{"Q", 41, {3, 1}, {3, 2}, {0, 0}, false, false}, "3.1", false},
        {{"Q", 10, {3, 1}, {3, 2}, {0, 0}, true, false}, "3.1", false},
    };
    for (const Case& c : cases) {
        // Empties the list for each row, so that entry 0 of the reply belongs to the row being
        // tested.
        mManager->Reset();
        Add(QStringLiteral("Port"), 16, {c.part});
        rapidjson::Document reply = Interfaces();
        ASSERT_EQ(reply["result"].Size(), 1u) << c.current;
        const rapidjson::Value& part = reply["result"][0]["firmwareInfoList"][0];
        EXPECT_STREQ(part["currentVersion"].GetString(), c.current) << c.part.type;
        EXPECT_EQ(part["isOptionalUpdate"].GetBool(), c.optional) << c.current;
    }
}

TEST_F(FirmwareUpdaterHandlerTest, DevicesAreMatchedByTheHashOfTheirPortName)
{
    // Two letters, a blank, 123, a dash and 456.
    const QString port = QStringLiteral("AB 123-456");
    // Adds the character codes of the name without its dash: 65 + 66 + 32 for the letters and
    // blank, 309 for the six digits, 472 together.
    int codes = 0;
    for (const QChar c : QStringLiteral("AB 123456"))
        codes += c.unicode();
    // The digits read as one number, plus the sum moved up by 16 bits: 123456 + 65536 * 472 =
    // 31056448, which fits an int.
    const int id = 123456 + 65536 * codes;
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(port), id);
    // Both names give 0, so their ids could not tell them apart.
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(QStringLiteral("123456")), 0);
    EXPECT_EQ(TorvuFirmwareMgr::GetDeviceNameHash(QStringLiteral("XY6543")), 0);

    // Listed ahead of the device searched for, so that simply taking the first candidate would be
    // noticed.
    TorvuFirmwareDevice* first = Add(QStringLiteral("Other port"), 1030,
                                     {{"S", 1030, {1, 0}, {1, 1}, {0, 0}, false, true}});
    TorvuFirmwareDevice* second = Add(port, 1031, {{"S", 1031, {1, 0}, {1, 1}, {0, 0}, false, true}});
    rapidjson::Document reply = Interfaces("{\"interfaceId\": " + std::to_string(id) + "}");
    ASSERT_EQ(reply["result"].Size(), 1u);
    // The reply's "id" is the list position, not the hash that was sent in the request.
    EXPECT_EQ(reply["result"][0]["id"].GetInt(), 1);
    EXPECT_EQ(Current(), second);

    // No match: an empty result, and the current device stays.
    reply = Interfaces("{\"interfaceId\": 77}");
    EXPECT_TRUE(reply["result"].IsArray());
    EXPECT_EQ(reply["result"].Size(), 0u);
    EXPECT_EQ(Current(), second);
    // An id of another type counts as any device.
    reply = Interfaces("{\"interfaceId\": \"77\"}");
    ASSERT_EQ(reply["result"].Size(), 1u);
    EXPECT_EQ(Current(), first);

    // A declined device is offered again by its id; a matching one that is
    // not declined only lets go of the current device.
    Call("ignoreUpdates");
    EXPECT_EQ(first->mState.load(), int(State::kDeclined));
    EXPECT_EQ(Current(), nullptr);
    // Makes the second device current again, so that the next request has something to let go of.
    Interfaces("{\"interfaceId\": " + std::to_string(id) + "}");
    EXPECT_EQ(Current(), second);
    const int firstId = TorvuFirmwareMgr::GetDeviceNameHash(first->mPortName);
    EXPECT_TRUE(Parsed(Call("updateCurrentStateForDevice", "{\"interfaceId\": " + std::to_string(id) + "}"))["result"]
                        .GetBool());
    EXPECT_EQ(Current(), nullptr);
    EXPECT_EQ(second->mState.load(), int(State::kPending));
    // Sent as an unsigned number: a negative hash would go out as its value plus 4294967296, and a
    // hash of zero or more is unchanged. The first device was declined above, so it returns to
    // pending.
    Call("updateCurrentStateForDevice", "{\"interfaceId\": " + std::to_string(unsigned(firstId)) + "}");
    EXPECT_EQ(first->mState.load(), int(State::kPending));
}

TEST_F(FirmwareUpdaterHandlerTest, AnUpdateRunsToItsEndAsTheManagerReportsIt)
{
    TorvuFirmwareDevice* device = Add(QStringLiteral("Unit"), 10, {{"Main", 18, {1, 0}, {1, 2}, {0, 0}, false, false}});
    // This has to come before updateFirmware, because listing is what makes the device current.
    ASSERT_EQ(Interfaces()["result"].Size(), 1u);

    rapidjson::Document reply = Parsed(Call("updateFirmware", "{\"updateRequestedByUser\": true}"));
    EXPECT_EQ(device->mState.load(), int(State::kGo));
    EXPECT_TRUE(device->mUpdateRequested.load());
    EXPECT_STREQ(reply["result"][0]["status"].GetString(), "RUNNING");
    EXPECT_EQ(reply["result"][0]["currentProgress"].GetInt(), 0);

    // The manager's events come from its polling thread; the highest percent stays.
    std::thread poll([&] {
        // The last event is lower than the one before, so 40 and not 25 has to be reported
        // afterwards.
        for (int percent : {10, 40, 25})
            Status(percent, QStringLiteral("Writing \u00e9tape"));
    });
    // Joining first guarantees that all three events are over before the progress is read.
    poll.join();
    rapidjson::Document progress = Progress();
    EXPECT_STREQ(progress["status"].GetString(), "RUNNING");
    EXPECT_EQ(progress["currentProgress"].GetInt(), 40);
    EXPECT_FALSE(progress.HasMember("error"));
    EXPECT_EQ(FirmwareUpdaterHandler::getInstance()->GetStatusText(), QStringLiteral("Writing \u00e9tape"));
    // The accented letter must stand in the reply as itself, not as a JSON escape sequence.
    EXPECT_NE(Call("getUpdateFirmwareProgress").find("\"firmwareInfo\": \"Writing \u00e9tape\""), std::string::npos);

    // Completion is also reported from another thread. The progress must then reach 100 although
    // no event went above 40.
    std::thread end([&] { device->OnUpdateCompleted(false); });
    end.join();
    progress = Progress();
    EXPECT_STREQ(progress["status"].GetString(), "FINISHED");
    EXPECT_EQ(progress["currentProgress"].GetInt(), 100);
    EXPECT_EQ(Current(), nullptr);
}

TEST_F(FirmwareUpdaterHandlerTest, AFailedUpdateReportsItsErrorOnce)
{
    TorvuFirmwareDevice* device = Add(QStringLiteral("Unit"), 10, {{"Main", 18, {1, 0}, {1, 2}, {0, 0}, false, false}});
    Interfaces();
    Call("updateFirmware");
    EXPECT_FALSE(device->mUpdateRequested.load()) << "not asked for by the user";
    Status(30, QStringLiteral("Main"));
    // Sets the failure directly on the record, without an event, so the next progress request has
    // to find it in the device's state.
    device->mState = State::kFailed;
    // The first request after the failure keeps the percent reached, 30, and carries the error. An
    // extra progress request before this one would use the error up.
    rapidjson::Document progress = Progress();
    EXPECT_STREQ(progress["status"].GetString(), "FINISHED");
    EXPECT_EQ(progress["currentProgress"].GetInt(), 30);
    ASSERT_TRUE(progress.HasMember("error"));
    EXPECT_EQ(progress["error"].GetInt(), 1);
    // The second request answers as if no device were current: finished, 100 and no error.
    progress = Progress();
    EXPECT_STREQ(progress["status"].GetString(), "FINISHED");
    EXPECT_EQ(progress["currentProgress"].GetInt(), 100);
    EXPECT_FALSE(progress.HasMember("error"));
}

TEST_F(FirmwareUpdaterHandlerTest, ARecordWhoseDeviceWentIsNeverTouched)
{
    TorvuFirmwareDevice* device = Add(QStringLiteral("Unit"), 10, {{"Main", 18, {1, 0}, {1, 2}, {0, 0}, false, false}});
    // Its part is level with its file, so it is not offered and cannot become current. Its state
    // and flag reveal whether a request meant for the removed device hits another one.
    TorvuFirmwareDevice* other = Add(QStringLiteral("Other"), 11, {{"Main", 20, {1, 0}, {1, 0}, {0, 0}, false, false}});
    Interfaces();
    ASSERT_EQ(Current(), device);
    ASSERT_TRUE(TorvuFirmwareMgrAccess::Remove(*mManager, device));
    // The sanitizer would see any use of the deleted record.
    EXPECT_TRUE(Parsed(Call("ignoreUpdates"))["result"].GetBool());
    EXPECT_EQ(other->mState.load(), int(State::kPending));
    Interfaces();
    EXPECT_EQ(Current(), nullptr) << "nothing else to update";

    // Same port name and product as the removed device, but a new record, which must become
    // current in its own right.
    TorvuFirmwareDevice* again = Add(QStringLiteral("Unit"), 10, {{"Main", 18, {1, 0}, {1, 2}, {0, 0}, false, false}});
    Interfaces();
    ASSERT_EQ(Current(), again);
    TorvuFirmwareMgrAccess::Remove(*mManager, again);
    // The current device is gone, so the request starts nothing and answers with the finished
    // progress.
    rapidjson::Document reply = Parsed(Call("updateFirmware", "{\"updateRequestedByUser\": true}"));
    EXPECT_STREQ(reply["result"][0]["status"].GetString(), "FINISHED");
    EXPECT_EQ(reply["result"][0]["currentProgress"].GetInt(), 100);
    EXPECT_FALSE(other->mUpdateRequested.load());

    // Records come and go on another thread while the page asks.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            // Filled before it is listed, because the page's requests may read the record from the
            // other thread as soon as it is in the list.
            TorvuFirmwareDevice* record = new TorvuFirmwareDevice(mManager);
            record->mState = State::kPending;
            record->mFirmwareInfo.append(Part({"Churn", 18, {1, 0}, {2, 0}, {0, 0}, false, false}));
            TorvuFirmwareMgrAccess::Add(*mManager, record);
            // Gives the requesting thread a chance to run while the record is still listed.
            QThread::yieldCurrentThread();
            TorvuFirmwareMgrAccess::Remove(*mManager, record);
        }
    });
    // Odd rounds start an update and even rounds ignore it. What the replies say depends on timing
    // and is not checked, but Call still expects one answer to each request.
    for (int i = 0; i < 100; ++i) {
        Interfaces();
        Call(i % 2 ? "updateFirmware" : "ignoreUpdates");
        Call("getUpdateFirmwareProgress");
    }
    // Must be set before the join, or the loop would not end. Each pass removes its own record, so
    // none is left behind.
    stop = true;
    churn.join();
}

TEST_F(FirmwareUpdaterHandlerTest, IgnoringWithoutACurrentDeviceChangesNothing)
{
    TorvuFirmwareDevice* device = Add(QStringLiteral("Unit"), 10, {{"Main", 18, {1, 0}, {1, 2}, {0, 0}, false, false}});
    // The device is listed but getInterfaces has not been asked yet, so there is no current
    // device: the answer is still true and the state stays pending.
    EXPECT_EQ(Call("ignoreUpdates"), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"f\",\n    \"result\": true\n}");
    EXPECT_EQ(device->mState.load(), int(State::kPending));
    Interfaces();
    // The same request now declines the device, because the listing just before made it current.
    Call("ignoreUpdates");
    EXPECT_EQ(device->mState.load(), int(State::kDeclined));
    EXPECT_EQ(Interfaces()["result"].Size(), 0u) << "a declined device is not offered";
}

TEST_F(FirmwareUpdaterHandlerTest, TheTabletIsFoundWhateverItsState)
{
    EXPECT_EQ(Parsed(Call("getQriInterface"))["result"].Size(), 0u);
    // Comes first in the list with another product id, so the search must pass over it.
    Add(QStringLiteral("Link"), 13, {{"Link", 10, {1, 0}, {1, 0}, {0, 0}, false, false}});
    Add(QStringLiteral("Tablet"), 16,
        {{"Tablet main", 35, {3, 1}, {3, 1}, {0, 0}, true, false}, {"Other", 10, {5, 5}, {5, 5}, {0, 0}, false, false}},
        State::kDeclined);
    rapidjson::Document reply = Parsed(Call("getQriInterface"));
    ASSERT_EQ(reply["result"].Size(), 1u);
    // The name and version come from the first part of the list, whereas getInterfaces starts with
    // the last.
    EXPECT_STREQ(reply["result"][0]["name"].GetString(), "Tablet main");
    // Boot mode with type 35 hides the 3.1 here as well.
    EXPECT_STREQ(reply["result"][0]["currentVersion"].GetString(), "0.0");
    // Unlike getInterfaces, this request leaves the current device alone.
    EXPECT_EQ(Current(), nullptr);

    mManager->Reset();
    // A device with product id 17 is found too; with no parts there is an empty name and version
    // 0.0.
    Add(QStringLiteral("Bare"), 17, {});
    reply = Parsed(Call("getQriInterface"));
    ASSERT_EQ(reply["result"].Size(), 1u);
    EXPECT_STREQ(reply["result"][0]["name"].GetString(), "");
    EXPECT_STREQ(reply["result"][0]["currentVersion"].GetString(), "0.0");
}

TEST_F(FirmwareUpdaterHandlerTest, UnknownMethodsAndUnparsableRequests)
{
    // Has to exist before the request below, whose complaint goes to standard output.
    OstraTest::StdoutCapture out;
    EXPECT_EQ(Call("getinterfaces"), "{\n    \"jsonrpc\": \"2.0\",\n    \"id\": \"f\",\n    \"error\": {\n"
                                     "        \"code\": -1,\n        \"message\": \"Unrecognized Command\"\n    }\n}");
    // A record of its own, since Call expects exactly one answer and here there must be none.
    CompletionRecord record;
    // Text that is no JSON is refused by the parser the dispatcher uses: it never reaches the handler.
    EXPECT_FALSE(PageText::Send(&FirmwareUpdaterHandler::handle, "{\"id\": ", record.Completion()));
    EXPECT_TRUE(record.Calls().empty());
    // Method names are case-sensitive. The whole output is this one line, so the unparsable
    // request printed nothing.
    EXPECT_EQ(out.Text(), QByteArray("!!!!!!!!!!!!! Unsupported Handler Function: FirmwareUpdaterHandler:getinterfaces\n"));
}

} // namespace
