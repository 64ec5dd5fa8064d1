#pragma once

#include "Enumerations/ZDataParameter.h"
#include "Events/ZEvent.h"
#include "Events/ZEventArgs.h"
#include "Tokens/ZDataToken.h"

#include <QString>

namespace ZData {

class IDataInfo;

// A data set's new name.
class ZDataSetNameChangedEventArgs : public ZEventArgs
{
public:
    explicit ZDataSetNameChangedEventArgs(const QString& name) : mName(name) {}
    QString mName;
};

// A data set as its readers see it.
class IDataInfo
{
public:
    virtual ~IDataInfo() = default;
    virtual QString GetName() const = 0;
    virtual DataParameter::DataGroup::Enum GetDataGroup() const = 0;
    virtual unsigned int GetDataGroupNumber() const = 0;
    // The owning source's token carrying this set's id.
    virtual ZDataToken GetDataToken() const { return ZDataToken(); }
    // Whether the set is collecting while its measurement previews (manual or pre-start recording).
    virtual bool IsCollectingPreviewData() const = 0;

    ZEvent<IDataInfo&, ZDataSetNameChangedEventArgs&> DataSetNameChanged;
};

} // namespace ZData
