#pragma once

#include "DataSets/ZVideoSetBase.h"

#include <QString>

// The data set of one video recording: no values, only the description of a
// data set, the video file in the staging folder "videos" and the offset
// between the video and its run. Destroying the set removes its file.
class ZFileSet : public ZVideoSetBase
{
public:
    ZFileSet(const ExperimentUID& id, unsigned int groupNumber, DataGroup group, bool readOnly,
             ZData::IVideoDataSource* source);
    ~ZFileSet() override;
    ZFileSet(const ZFileSet&) = delete;
    ZFileSet& operator=(const ZFileSet&) = delete;

    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // The absolute path of the video file.
    QString GetFileName() const { return mFilePath; }
    // A path outside the staging folder "videos" is logged and kept all the same.
    void SetFileName(const QString& path);
    // Read by the tests; the core never asks.
    QString GetRelativePath() const { return mRelativePath; }
    // Forgets the file, so that destroying the set leaves it on disk (another set still names it).
    void DetachFile()
    {
        mFilePath.clear();
        mRelativePath.clear();
    }

private:
    QString mFilePath;
    QString mRelativePath;
};
