/*
 * Declares the callbacks through which an association hands on the events of its measurement and
 * data sets. Every operation is pure, so an implementer must define each one, if only with an
 * empty body. The calls are made straight from the association's event handlers, so the arguments
 * are borrowed for the length of the call and must not be kept.
 */
#pragma once

#include "DataSets/IDataRead.h"
#include "Repository/ZRepositoryEventArgs.h"
#include "Sources/ZDataMeasurementEventArgs.h"
#include "Sources/ZDataSourceEventArgs.h"

class ZDataAssociation;
class ZDataSet;

// What follows a measurement through its associations. Each operation names
// the association that relays it, so that a container with many can tell
// which one spoke.
class ZDataAssociationContainer
{
public:
    virtual void NotifyBaseUnitChanged(ZDataAssociation& association, ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void NotifyDefaultUnitChanged(ZDataAssociation& association, ZData::ZUnitChangedEventArgs& args) = 0;
    // The association has already subscribed to the new set, so its later changes arrive without
    // further action.
    virtual void NotifyDataSetAdded(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args) = 0;
    // The set can still be read during this call. Unless args.mKept is true it is destroyed once
    // the event returns, so pointers to it must be dropped here.
    virtual void NotifyDataSetDeleted(ZDataAssociation& association, ZData::ZDataSetDeletedEventArgs& args) = 0;
    virtual void NotifyDataSetUndeleted(ZDataAssociation& association, ZData::ZDataSetUndeletedEventArgs& args) = 0;
    // A new set of the followed run took the place of the specific one.
    virtual void NotifyDataSetReplaced(ZDataAssociation& association, ZData::ZDataSetAddedEventArgs& args) = 0;
    virtual void NotifyDataSetsTrackRunsChanged(ZDataAssociation& association,
                                                ZData::ZDataSetsTrackRunsChangedEventArgs& args) = 0;
    virtual void NotifyDataSetSingletonValueChanged(ZDataAssociation& association,
                                                    ZData::ZDataSetSingletonValueChangedEventArgs& args) = 0;
    // The three trial operations come from associations bound to a trial-parameter measurement.
    virtual void NotifyTrialAdded(ZDataAssociation& association, ZData::TrialEventArgs& args) = 0;
    virtual void NotifyTrialDeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) = 0;
    virtual void NotifyTrialUndeleted(ZDataAssociation& association, ZData::TrialEventArgs& args) = 0;
    virtual void NotifyDataSourceDeleted(ZDataAssociation& association, ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void NotifyDataSourceUndeleted(ZDataAssociation& association,
                                           ZData::ZDataSourceUndeletedEventArgs& args) = 0;
    // Changes flagged as collection changes arrive only while the association's
    // mPassCollectionChanges is true.
    virtual void NotifyDataChanged(ZDataAssociation& association, ZDataSet& set, ZData::ZDataChangedEventArgs& args) = 0;
    virtual void NotifyDataSetCleared(ZDataAssociation& association, ZDataSet& set,
                                      ZData::ZDataChangedEventArgs& args) = 0;
    // The association's mFrameCompleted is already false here, and true again by NotifyFrameEnded.
    virtual void NotifyFrameStarted(ZDataAssociation& association, ZDataSet& set) = 0;
    virtual void NotifyFrameEnded(ZDataAssociation& association, ZDataSet& set) = 0;

protected:
    // Containers are never deleted through this interface.
    ~ZDataAssociationContainer() = default;
};
