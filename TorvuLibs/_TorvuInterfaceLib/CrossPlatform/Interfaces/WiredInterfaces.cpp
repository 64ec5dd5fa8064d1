#include "Interfaces/KessaInterface.h"
#include "Interfaces/KiralInterface.h"
#include "Interfaces/OOInterface.h"
#include "Interfaces/OhausInterface.h"
#include "Interfaces/OnBoardSensorInterface.h"
#include "Interfaces/QZFInterface.h"
#include "Interfaces/QuentaInterface.h"
#include "Interfaces/RVNInterface.h"
#include "Interfaces/TrelisInterface.h"

// Each interface starts with the channels of its type's datasheet.

TrelisInterface::TrelisInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

RVNInterface::RVNInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(6));
}

KiralInterface::KiralInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(9));
}

KessaInterface::KessaInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(10));
}

QZFInterface::QZFInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(11));
}

OOInterface::OOInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

QuentaInterface::QuentaInterface(ZData::InterfaceType::Enum type)
{
    BuildFromDatasheet(type);
}

OhausInterface::OhausInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(18));
}

OnBoardSensorInterface::OnBoardSensorInterface()
{
    BuildFromDatasheet(ZData::InterfaceType::Enum(23));
}
