#include "Dispatcher/DispatcherFixture.h"

#include "Files/FileAdapter.h"
#include "ScriptedPanelHost.h"

#include <QThread>

namespace {

using FileHandlerRoadTest = DispatcherFixture;

TEST_F(FileHandlerRoadTest, FileRequestsRunOnPooledThreadsAndAChooserDoesNotHoldTheOthers)
{
    ScriptedPanelHost panels;
    panels.Hold();
    panels.Answer("/picked");
    FileAdapter::setFilePanelHost(&panels);

    ASSERT_EQ(Dispatch("{\"id\":\"c\",\"object\":\"FileHandler\",\"method\":\"openFileChooser\","
                       "\"params\":{\"type\":\"IMAGE\",\"position\":{\"x\":0,\"y\":0}},\"sessionId\":\"system\"}"),
              ThreadDispatcherError::None);
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return panels.Open() == 1; }));
    ASSERT_EQ(Dispatch(Request("j", "FileHandler", "getAllJournals")), ThreadDispatcherError::None);
    ASSERT_TRUE(WaitForReplies(1));
    EXPECT_NE(ReplyFor("j").find("\"result\": []"), std::string::npos) << ReplyFor("j");

    panels.Release();
    ASSERT_TRUE(WaitForReplies(2));
    EXPECT_NE(ReplyFor("c").find("\"filePath\": \"/picked\""), std::string::npos) << ReplyFor("c");
    FileAdapter::setFilePanelHost(nullptr);
}

} // namespace
