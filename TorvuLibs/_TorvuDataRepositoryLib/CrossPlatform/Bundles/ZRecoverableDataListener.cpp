#include "Bundles/ZRecoverableDataListener.h"

#include "Enumerations/ZDataFixedIDs.h"
#include "Events/ZDelegate.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"

#include <QDomDocument>

namespace {

template <typename S, typename A>
using Handler = ZTwoArgDelegate<ZRecoverableDataListener, ZRecoverableDataListener, S&, A&>;

} // namespace

ZRecoverableDataListener::ZRecoverableDataListener(IRecoverableDataListenerOwner* owner, unsigned int inputIndex)
    : mOwner(owner), mInputIndex(inputIndex), mDataSetID(ZData::NullSetID)
{
}

ZRecoverableDataListener::~ZRecoverableDataListener()
{
    DisconnectFromDataSource();
    mOwner = nullptr;
    mDataSource = nullptr;
    delete mSavedState;
    mSavedState = nullptr;
}

ZData::IDataMeasurement* ZRecoverableDataListener::Measurement() const
{
    return dynamic_cast<ZData::IDataMeasurement*>(mDataSource);
}

void ZRecoverableDataListener::Store(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                     QDomDocument* savedState)
{
    mDataSource = source;
    mDataSetID = dataSetID;
    if (savedState != mSavedState) {
        delete mSavedState;
        mSavedState = savedState;
    }
    SubscribeForMode();
}

void ZRecoverableDataListener::ListenForDataSetRecovery(ZData::IDataSource* source, const ExperimentUID& dataSetID,
                                                        QDomDocument* savedState)
{
    mListenMode = DataSetRecovery;
    if (mDataSource)
        DisconnectFromDataSource();
    if (!source) {
        delete savedState;
        return;
    }
    Store(source, dataSetID, savedState);
}

void ZRecoverableDataListener::ListenForDataSourceRecovery(ZData::IDataSource* source, ExperimentUID dataSetID,
                                                           QDomDocument* savedState)
{
    mListenMode = DataSourceRecovery;
    if (mDataSource)
        DisconnectFromDataSource();
    if (!source) {
        delete savedState;
        return;
    }
    Store(source, dataSetID, savedState);
}

void ZRecoverableDataListener::ListenForDataTypeChangeReversal(ZData::IDataSource* source, QDomDocument* savedState)
{
    mListenMode = DataTypeChangeReversal;
    if (mDataSource)
        DisconnectFromDataSource();
    if (!source) {
        delete savedState;
        return;
    }
    Store(source, ZData::NullSetID, savedState);
}

void ZRecoverableDataListener::ListenForBaseUnitChangeReversal(ZData::IDataSource* source, ZData::UnitType::Enum unit)
{
    mListenMode = BaseUnitChangeReversal;
    if (mDataSource)
        DisconnectFromDataSource();
    if (!source)
        return;
    mUnit = unit;
    Store(source, ZData::NullSetID, nullptr);
}

void ZRecoverableDataListener::SubscribeForMode()
{
    ZData::IDataSource* s = mDataSource;
    switch (mListenMode) {
    case DataSetRecovery:
        if (ZData::IDataMeasurement* m = Measurement()) {
            m->DataSetRecoveredEvent.Subscribe(Handler<ZData::IDataMeasurement, ZData::ZDataSetUndeletedEventArgs>(
                this, &ZRecoverableDataListener::OnDataSetUndeleted));
            m->DataSetRemovedEvent.Subscribe(Handler<ZData::IDataMeasurement, ZData::ZDataSetDeletedEventArgs>(
                this, &ZRecoverableDataListener::OnDataSetDeleted));
            s->SourceDeletedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(
                this, &ZRecoverableDataListener::OnDataSourceDeleted));
        }
        break;
    case DataSourceRecovery:
        s->SourceUndeletedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceUndeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSourceUndeleted));
        s->SourceDeletedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSourceDeleted));
        break;
    case DataTypeChangeReversal:
        s->DataSourceTypeChangingEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(
            this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
        s->SourceDeletedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSourceDeleted));
        break;
    case BaseUnitChangeReversal:
        s->BaseUnitChangedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(
            this, &ZRecoverableDataListener::OnBaseUnitChanged));
        s->SourceDeletedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSourceDeleted));
        break;
    default:
        break;
    }
}

void ZRecoverableDataListener::DisconnectFromDataSource()
{
    ZData::IDataSource* s = mDataSource;
    if (!s)
        return;
    s->SourceUndeletedEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZDataSourceUndeletedEventArgs>(
        this, &ZRecoverableDataListener::OnDataSourceUndeleted));
    s->SourceDeletedEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZDataSourceDeletedEventArgs>(
        this, &ZRecoverableDataListener::OnDataSourceDeleted));
    s->DataSourceTypeChangingEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(
        this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    s->BaseUnitChangedEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(
        this, &ZRecoverableDataListener::OnBaseUnitChanged));
    if (ZData::IDataMeasurement* m = Measurement()) {
        m->DataSetRecoveredEvent.Unsubscribe(Handler<ZData::IDataMeasurement, ZData::ZDataSetUndeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSetUndeleted));
        m->DataSetRemovedEvent.Unsubscribe(Handler<ZData::IDataMeasurement, ZData::ZDataSetDeletedEventArgs>(
            this, &ZRecoverableDataListener::OnDataSetDeleted));
    }
}

void ZRecoverableDataListener::SuspendListening()
{
    if (!mDataSource)
        return;
    if (mListenMode == DataTypeChangeReversal)
        mDataSource->DataSourceTypeChangingEvent.Unsubscribe(
            Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(
                this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    else if (mListenMode == BaseUnitChangeReversal)
        mDataSource->BaseUnitChangedEvent.Unsubscribe(Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(
            this, &ZRecoverableDataListener::OnBaseUnitChanged));
}

void ZRecoverableDataListener::RestoreListening()
{
    if (!mDataSource)
        return;
    if (mListenMode == DataTypeChangeReversal)
        mDataSource->DataSourceTypeChangingEvent.Subscribe(
            Handler<ZData::IDataSource, ZData::ZDataSourceTypeChangingArgs>(
                this, &ZRecoverableDataListener::OnDataSourceTypeChanging));
    else if (mListenMode == BaseUnitChangeReversal)
        mDataSource->BaseUnitChangedEvent.Subscribe(Handler<ZData::IDataSource, ZData::ZUnitChangedEventArgs>(
            this, &ZRecoverableDataListener::OnBaseUnitChanged));
}

ZDataToken ZRecoverableDataListener::GetDataToken(ZData::UnitType::Enum unit) const
{
    ZDataToken token = mDataSource ? mDataSource->GetDataToken() : ZDataToken();
    token.SetDataSetID(mDataSetID);
    token.SetUnitOfMeasure(unit == ZData::UnitType::Enum(-1) ? mUnit : unit);
    return token;
}

void ZRecoverableDataListener::OnDataSetUndeleted(ZData::IDataMeasurement&, ZData::ZDataSetUndeletedEventArgs& args)
{
    if (mOwner && args.mDataSetID == mDataSetID)
        mOwner->NotifyDataSetRecovered(*this, args);
}

void ZRecoverableDataListener::OnDataSetDeleted(ZData::IDataMeasurement&, ZData::ZDataSetDeletedEventArgs& args)
{
    if (mOwner && args.mDataSetID == mDataSetID && !args.mKept)
        mOwner->NotifyRecoverableDataSetPermanentlyDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceDeleted(ZData::IDataSource&, ZData::ZDataSourceDeletedEventArgs& args)
{
    if (!mOwner || args.mRecoverable)
        return;
    if (mListenMode == DataSourceRecovery)
        mOwner->NotifyRecoverableDataSourcePermanentlyDeleted(*this, args);
    else
        mOwner->NotifyRecoverableDataListenerDataSourceDeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSourceUndeleted(ZData::IDataSource&, ZData::ZDataSourceUndeletedEventArgs& args)
{
    if (mOwner)
        mOwner->NotifyDataSourceRecovered(*this, args);
}

void ZRecoverableDataListener::OnDataSourceTypeChanging(ZData::IDataSource&, ZData::ZDataSourceTypeChangingArgs& args)
{
    if (mOwner && args.mReversal)
        mOwner->NotifyDataTypeChangeReversal(*this, args);
}

void ZRecoverableDataListener::OnBaseUnitChanged(ZData::IDataSource&, ZData::ZUnitChangedEventArgs& args)
{
    if (mOwner && args.mCallerFlag)
        mOwner->NotifyBaseUnitChangeReversal(*this, args);
}
