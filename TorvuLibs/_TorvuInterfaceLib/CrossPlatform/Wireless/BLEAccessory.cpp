/*
 * Ties an accessory to its owner and kind; it starts out unconnected.
 */
#include "Wireless/BLEAccessory.h"

BLEAccessory::BLEAccessory(Zelka::IInterface* owner, Zelka::AccessoryDeviceType::Enum type)
    : mOwner(owner), mType(type)
{
}
