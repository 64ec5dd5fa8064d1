/*
 * Creates channels that point back to this interface and appends them to its list, so tests get
 * ports without a device.
 */
#include "FakeWiredInterface.h"

namespace OstranaTest {

FakeWiredInterface::FakeWiredInterface(ZData::InterfaceType::Enum type)
{
    mInterfaceType = type;
}

TorvuInterfaceChannel* FakeWiredInterface::AddChannel(int id, const QString& idString, bool plugDetect,
                                                     Zelka::ChannelType::Enum type)
{
    auto* channel = new TorvuInterfaceChannel();
    channel->mInterface = this;
    channel->mChannelID = id;
    channel->mChannelIDString = idString;
    channel->mPlugDetect = plugDetect;
    // With plug detection, a channel starts disconnected until the test changes it.
    channel->mConnected = !plugDetect;
    channel->mChannelType = type;
    mChannels.append(channel);
    return channel;
}

} // namespace OstranaTest
