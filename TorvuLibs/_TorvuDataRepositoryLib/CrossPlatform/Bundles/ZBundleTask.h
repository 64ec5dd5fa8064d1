/*
 * Holds the units of deferred work a bundle queues up. A selection event reaches its handler with
 * arguments that belong to the sender, so it is copied into an argument object, wrapped in a task
 * and performed later. Ownership runs in one line: deleting the task deletes its arguments, and
 * those delete the copied event.
 */
#pragma once

#include "Events/ZEventArgs.h"
#include "Selections/ZSelectionEventArgs.h"
#include "Tokens/ZDataToken.h"

// Which selection event a selection task raises.
struct BundleSelectionEvent
{
    enum Enum : qint32 { Added = 1, Updated = 2, Activated = 3, Deactivated = 4, Deleted = 5 };
};

// One piece of work of a bundle's task queue; it owns its arguments.
struct BundleTask
{
    enum Enum : qint32 { SelectionChanged = 1, SelectionRemoved = 2, DeleteInterpolationController = 3 };

    BundleTask(Enum type, ZEventArgs* args) : mType(type), mArgs(args) {}
    ~BundleTask() { delete mArgs; }
    // Two copies would both delete mArgs, so tasks are handed around by pointer.
    BundleTask(const BundleTask&) = delete;
    BundleTask& operator=(const BundleTask&) = delete;

    Enum mType;
    ZEventArgs* mArgs;
};

// The arguments of the selection tasks: a copy of the selection model's event.
class ZUpdateAlignedDataAttributeTaskArgs : public ZEventArgs
{
public:
    ZUpdateAlignedDataAttributeTaskArgs(const ZDataToken& token, unsigned int begin, unsigned int end,
                                        BundleSelectionEvent::Enum event, const ZData::ZSelectionEventArgs& args)
        : mToken(token), mBeginIndex(begin), mEndIndex(end), mEvent(event),
          mEventArgs(new ZData::ZSelectionEventArgs(args))
    {
    }
    // A separate overload copies the event as the updated type; going through the base constructor
    // would cut off what the derived event adds.
    ZUpdateAlignedDataAttributeTaskArgs(const ZDataToken& token, unsigned int begin, unsigned int end,
                                        BundleSelectionEvent::Enum event,
                                        const ZData::ZSelectionUpdatedEventArgs& args)
        : mToken(token), mBeginIndex(begin), mEndIndex(end), mEvent(event),
          mEventArgs(new ZData::ZSelectionUpdatedEventArgs(args))
    {
    }
    ~ZUpdateAlignedDataAttributeTaskArgs() override { delete mEventArgs; }
    ZUpdateAlignedDataAttributeTaskArgs(const ZUpdateAlignedDataAttributeTaskArgs&) = delete;
    ZUpdateAlignedDataAttributeTaskArgs& operator=(const ZUpdateAlignedDataAttributeTaskArgs&) = delete;

    ZDataToken mToken;
    unsigned int mBeginIndex;
    unsigned int mEndIndex;
    BundleSelectionEvent::Enum mEvent;
    ZData::ZSelectionEventArgs* mEventArgs;
};
