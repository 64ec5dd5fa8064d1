#pragma once

#include <QList>
#include <QVector>

namespace ZData {

class IDataInfo;

// A filter that readers of filtered data apply to a data set: a mode (0 for
// none) and entries whose meaning belongs to those readers.
class IDataReadFilter
{
public:
    virtual ~IDataReadFilter() = default;
    virtual IDataInfo* GetDataInfo() = 0;
    virtual bool HasDataFilter() const = 0;
    // Part of the filter interface the page's tools read; the core itself asks only whether a filter is set.
    virtual unsigned int GetDataFilterMode() const = 0;
    virtual void SetDataFilter(unsigned int mode, const QList<unsigned int>& entries) = 0;
    // Copies the entries out and returns the mode.
    virtual unsigned int GetDataFilter(QList<unsigned int>& entries) const = 0;
    virtual void SetTrialDataFilter(unsigned int mode, const QVector<unsigned int>& entries) = 0;
    virtual unsigned int GetTrialDataFilter(QVector<unsigned int>& entries) const = 0;
    virtual void ClearDataFilter() = 0;
};

} // namespace ZData
