/*
 * Manages the lifetime of one held compartment and passes its errors on. The ownership flag
 * decides, on replacement and at destruction, whether the old compartment is deleted. An empty
 * holder answers kNoCompartment where an error code is due.
 */
#include "RecordFile/ZCompartment.h"

static_assert(static_cast<int>(CompartmentKind::kCount) == 53, "one kind per compartment class");

ZCompartment::ZCompartment(bool create)
    : mCreate(create)
{
    InitializeCompartment();
}

ZCompartment::ZCompartment(Compartment* compartment, bool flag)
    : mCompartment(compartment)
    , mCreate(flag)
{
}

ZCompartment::~ZCompartment()
{
    if (mOwnsCompartment)
        delete mCompartment;
}

void ZCompartment::InitializeCompartment()
{
    // Without ownership, a compartment made here would not be deleted by the holder.
    if (mCompartment != nullptr || !mOwnsCompartment)
        return;
    auto* made = new Compartment;
    if (made->Initialize(static_cast<char>(0), false) != 0) {
        // A failed start leaves the holder empty, which callers see as kNoCompartment.
        delete made;
        return;
    }
    mCompartment = made;
}

void ZCompartment::SetCompartment(Compartment* compartment)
{
    // Setting the held pointer again must not delete it.
    if (compartment == mCompartment)
        return;
    if (mOwnsCompartment)
        delete mCompartment;
    mCompartment = compartment;
}

int ZCompartment::GetLastError() const
{
    return mCompartment != nullptr ? mCompartment->GetLastError() : static_cast<int>(Compartment::kNoCompartment);
}

void ZCompartment::ClearError()
{
    if (mCompartment != nullptr)
        mCompartment->SetLastError(0);
}

void ZCompartment::AbortRead()
{
    if (mCompartment != nullptr)
        mCompartment->SetLastError(Compartment::kReadAborted);
}

int ZCompartment::GetChild(short tag, ZCompartment& destination, int occurrence) const
{
    if (mCompartment == nullptr)
        return Compartment::kNoCompartment;
    Compartment* child = nullptr;
    if (mCompartment->GetRecord(tag, &child, occurrence) != 0 || child == nullptr)
        return mCompartment->GetLastError();
    // The destination deletes what it held if it owns it, and applies its own ownership flag to
    // the child.
    destination.SetCompartment(child);
    return 0;
}
