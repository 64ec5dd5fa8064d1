#pragma once

#include "Adapters/ZDataAdapter.h"
#include "Events/ZDelegate.h"

#include "Threads/ZMutex.h"
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <vector>

// An adapter of any type and rank with the base's behaviour; as a source it
// accepts no upstream adapter, as the data sets' adapters do.
class ProbeAdapter : public ZDataAdapter
{
public:
    ProbeAdapter(ZData::DataAdapterType::Enum type, unsigned int rank, bool source = false)
        : ZDataAdapter(rank), mType(type), mSource(source)
    {
    }

    ZDataAdapter* CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() override { return mType; }
    ZAdapterToken GetAdapterToken() const override { return PlainAdapterToken(mType); }
    bool IsRemovable() override { return true; }
    int GetNumberOfAdapterParameters() override { return 0; }
    bool PreservesRegularInterval() override { return true; }
    void AddUpstreamAdapter(ZDataAdapter* adapter) override
    {
        if (!mSource)
            ZDataAdapter::AddUpstreamAdapter(adapter);
    }

    // Raises this adapter's own events as a data source would.
    void Change(quint32 first, quint32 last, quint32 action)
    {
        ZData::ZDataChangedEventArgs args(first, last, action);
        RaiseDataValuesChanged(args);
    }
    void BeginFrame() { RaiseFrameBegin(); }
    void EndFrame() { RaiseFrameEnd(); }

    ZData::DataAdapterType::Enum mType;
    bool mSource;
};

// Everything one reader raised, as lines: "changed 3..4 action 1", "frame begin", "frame end".
class ReaderEventLog : public ZEventHandlerHost
{
public:
    explicit ReaderEventLog(ZData::IDataRead& reader) : mReader(&reader)
    {
        reader.DataValuesChanged.Subscribe(
            ZTwoArgDelegate<ReaderEventLog, ReaderEventLog, ZData::IDataRead&, ZData::ZDataChangedEventArgs&>(
                this, &ReaderEventLog::OnChanged));
        reader.FrameBegin.Subscribe(
            ZOneArgDelegate<ReaderEventLog, ReaderEventLog, ZData::IDataRead&>(this, &ReaderEventLog::OnBegin));
        reader.FrameEnd.Subscribe(
            ZOneArgDelegate<ReaderEventLog, ReaderEventLog, ZData::IDataRead&>(this, &ReaderEventLog::OnEnd));
    }

    void OnChanged(ZData::IDataRead& sender, ZData::ZDataChangedEventArgs& args)
    {
        senders.push_back(&sender);
        lines << QString("changed %1..%2 action %3").arg(args.mFirstIndex).arg(args.mLastIndex).arg(args.mAction);
    }
    void OnBegin(ZData::IDataRead& sender)
    {
        senders.push_back(&sender);
        lines << "frame begin";
    }
    void OnEnd(ZData::IDataRead& sender)
    {
        senders.push_back(&sender);
        lines << "frame end";
    }

    ZData::IDataRead* mReader;
    QStringList lines;
    std::vector<ZData::IDataRead*> senders;
};

// The log lines written while it lives.
class AdapterLogCapture
{
public:
    AdapterLogCapture()
    {
        Lines().clear();
        mPrevious = qInstallMessageHandler(&AdapterLogCapture::Handler);
    }
    ~AdapterLogCapture() { qInstallMessageHandler(mPrevious); }
    AdapterLogCapture(const AdapterLogCapture&) = delete;
    AdapterLogCapture& operator=(const AdapterLogCapture&) = delete;

    QStringList Captured() const
    {
        ZMutexLocker locker(&Mutex());
        return Lines();
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        ZMutexLocker locker(&Mutex());
        Lines().append(message);
    }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static ZMutex& Mutex()
    {
        static ZMutex mutex;
        return mutex;
    }
    QtMessageHandler mPrevious;
};

// The ranks of a chain from its top down to `bottom`, checking on the way
// that every link is known from both of its ends.
inline std::vector<unsigned int> ChainRanks(ZDataAdapter& bottom)
{
    std::vector<unsigned int> ranks;
    ZDataAdapter* top = bottom.GetLastAdapter(true);
    for (ZDataAdapter* a = top; a; a = a->GetDownstreamAdapter()) {
        ranks.push_back(a->GetRank());
        if (ZDataAdapter* below = a->GetDownstreamAdapter()) {
            EXPECT_EQ(below->GetUpstreamAdapter(), a) << "rank " << a->GetRank();
        }
        if (a == &bottom)
            break;
    }
    return ranks;
}
