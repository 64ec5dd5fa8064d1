/*
 * Stores a bundle's settings and inputs as XML attributes and child elements, and reads them back
 * into a bundle whose inputs already exist. Save writes one child per input, and Open matches
 * children to inputs by the stored position. Restoring an input connects its source first, then
 * applies tracking, number format, accuracy and adapters to the connected input. The single-input
 * pair at the end runs the same two routines on an element that the caller supplies, without the
 * realignment Open does.
 */
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/ZDataInput.h"
#include "DataSets/IDataInfo.h"
#include "Enumerations/ZDataFixedIDs.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/ZDataRepository.h"
#include "Sources/IDataSource.h"
#include "Sources/IIndependentMeasurement.h"
#include "Xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>

namespace {

const QString kBundleInput = QStringLiteral("BundleInput");
const QString kDataAdapter = QStringLiteral("DataAdapter");
const QString kDataAdapterType = QStringLiteral("DataAdapterType");

const QString kAlignmentMode = QStringLiteral("BundleAlignmentMode");
const QString kGenericTokenMode = QStringLiteral("BundleGenericTokenMode");
const QString kBurstMode = QStringLiteral("BundleBurstMode");
const QString kAllInputTrackingMode = QStringLiteral("AllInputTrackingMode");
// Open takes this in place of the tracking mode when present; Save does not write it.
const QString kAllInputLocked = QStringLiteral("BundleAllInputLocked");

const QString kBundleIndex = QStringLiteral("BundleIndex");
const QString kMeasID = QStringLiteral("BundleMeasID");
const QString kDataSetID = QStringLiteral("BundleDataSetID");
const QString kTrackingMode = QStringLiteral("InputDataSetTrackingMode");
// Read as an alternative to the tracking mode number and not written by SaveInput.
const QString kTrackLatest = QStringLiteral("InputTrackLatestDataSet");
const QString kUsingDefaultFormat = QStringLiteral("InputUsingDefaultNumberFormat");
const QString kNumberFormatter = QStringLiteral("InputNumberFormatter");
const QString kAccuracyType = QStringLiteral("AccuracyType");
const QString kMinAccuracy = QStringLiteral("MinAccuracy");
const QString kMaxAccuracy = QStringLiteral("MaxAccuracy");
const QString kMinErrorSet = QStringLiteral("MinErrorDataSetID");
const QString kMaxErrorSet = QStringLiteral("MaxErrorDataSetID");
const QString kGlobalAccuracy = QStringLiteral("UsingGlobalDefaultAccuracy");

using Side = ZData::ErrorUncertaintyValue;

QString IdText(const ExperimentUID& id) { return QUuid(id).toString(); }

ExperimentUID IdAttribute(const QDomElement& element, const QString& name)
{
    // A missing or malformed attribute yields a null ID, because QUuid turns text it cannot parse
    // into one.
    return ExperimentUID(QUuid(element.attribute(name)));
}

// The id under which a source is saved: a bundle's own time or date-time
// axis is saved as the shared measurement of its kind.
ExperimentUID PersistentSourceID(ZData::IDataSource* source)
{
    if (!source)
        return ZData::NullDataSourceID;
    // An axis without a repository at hand falls through and is saved under its own ID.
    if (auto* axis = dynamic_cast<ZData::IIndependentMeasurement*>(source)) {
        if (ZDataRepository* repository = ZDataRepository::Instance())
            return repository->GetIndependentMeasurementTypeDataToken(axis->GetIndependentMeasurementType())
                .GetDataSourceID();
    }
    return source->GetID();
}

} // namespace

void ZDataBundle::Save(QDomElement& element)
{
    // Enumerations are stored as plain numbers, so renumbering one changes the meaning of what was
    // saved before.
    element.setAttribute(kAlignmentMode, unsigned(mAlignmentMode));
    element.setAttribute(kGenericTokenMode, mGenericTokenMode);
    element.setAttribute(kBurstMode, int(mFrameMode));
    element.setAttribute(kAllInputTrackingMode, mAllInputsTrackingMode);
    QDomDocument document = element.ownerDocument();
    for (const ZDataInput* input : mInputs) {
        QDomElement child = document.createElement(kBundleInput);
        SaveInput(input, child);
        element.appendChild(child);
    }
}

void ZDataBundle::Open(QDomElement& element)
{
    // mConnecting stays set until the inputs are connected and the alignment has run; an early
    // return added in between would leave it set.
    mConnecting = true;
    // A missing attribute reads as an empty string, which converts to 0.
    mAlignmentMode = ZData::ZAlignmentMode::Enum(element.attribute(kAlignmentMode).toUInt());
    mGenericTokenMode = element.attribute(kGenericTokenMode).toInt();
    mFrameMode = ZData::FrameMode::Enum(element.attribute(kBurstMode).toInt());
    // The lock flag wins over the mode number: true becomes 3 and false 0. With neither attribute
    // the current mode stays.
    if (element.hasAttribute(kAllInputLocked)) {
        bool locked = false;
        DomUtils::ReadBool(element, kAllInputLocked, locked);
        mAllInputsTrackingMode = locked ? 3 : 0;
    } else if (element.hasAttribute(kAllInputTrackingMode)) {
        mAllInputsTrackingMode = element.attribute(kAllInputTrackingMode).toInt();
    }
    for (QDomElement child = element.firstChildElement(kBundleInput); !child.isNull();
         child = child.nextSiblingElement(kBundleInput)) {
        // Positions beyond the inputs are skipped and no input is created. A child without the
        // attribute reads as position 0 and is applied to the first input.
        const unsigned int position = child.attribute(kBundleIndex).toUInt();
        if (position < unsigned(mInputs.size()))
            OpenInput(mInputs.at(int(position)), child);
    }
    if (!mInformationOnly) {
        // Old tasks are dropped and the alignment is reset once, after all children are applied,
        // instead of per input.
        ClearAligningTasks();
        ResetAlignment(ZData::BundleDataChangeAction::BundleOpened, ZData::DataValueChangeAction::Undefined, false);
        CompleteScheduledAlignement();
    }
    mConnecting = false;
}

void ZDataBundle::SaveInput(const ZDataInput* constInput, QDomElement& element) const
{
    if (!constInput)
        return;
    // Reading the chain needs the non-const interface; nothing is changed.
    auto* input = const_cast<ZDataInput*>(constInput);
    element.setAttribute(kBundleIndex, input->mBundleIndex);
    element.setAttribute(kMeasID, IdText(PersistentSourceID(input->GetDataSource())));
    ZData::IDataInfo* info = input->GetDataInfo();
    element.setAttribute(kDataSetID, IdText(info ? info->GetSetID() : ZData::NullSetID));
    element.setAttribute(kTrackingMode, int(input->mTrackingMode));
    DomUtils::WriteBool(element, kUsingDefaultFormat, input->IsUsingDefaultFormatter());
    DomUtils::WriteNumberFormatter(element, kNumberFormatter, input->GetNumberFormatter());
    const ZData::ErrorUncertaintyType::Enum type = input->GetErrorUncertaintyType();
    element.setAttribute(kAccuracyType, int(type));
    // MinAccuracy and MaxAccuracy hold source IDs under this type and plain numbers under the
    // others, so the stored type must be read before them.
    if (type == ZData::ErrorUncertaintyType::DataSets) {
        const ZDataToken lower = input->GetErrorUncertaintyDataToken(Side::Lower);
        const ZDataToken upper = input->GetErrorUncertaintyDataToken(Side::Upper);
        element.setAttribute(kMinAccuracy, IdText(lower.GetDataSourceID()));
        element.setAttribute(kMaxAccuracy, IdText(upper.GetDataSourceID()));
        element.setAttribute(kMinErrorSet, IdText(lower.GetDataSetID()));
        element.setAttribute(kMaxErrorSet, IdText(upper.GetDataSetID()));
    } else {
        element.setAttribute(kMinAccuracy, input->GetErrorUncertainty(Side::Lower));
        element.setAttribute(kMaxAccuracy, input->GetErrorUncertainty(Side::Upper));
    }
    DomUtils::WriteBool(element, kGlobalAccuracy, input->mUsingGlobalDefaultAccuracy);
    // The adapters go into the same element, where OpenInput looks for DataAdapter children and
    // picks up the kinds it restores.
    ZDataAdapter::SaveChainAdapters(*input, element);
}

void ZDataBundle::OpenInput(ZDataInput* input, QDomElement& element)
{
    if (!input)
        return;
    ZDataRepository* repository = ZDataRepository::Instance();
    const ExperimentUID sourceID = IdAttribute(element, kMeasID);
    const ExperimentUID setID = IdAttribute(element, kDataSetID);
    ZData::IDataSource* source = repository ? repository->GetDataSource(sourceID) : nullptr;
    // An unknown source leaves the input empty, silently.
    ConnectInputToData(input, source, setID, true, false, false, false);

    // As in Open, a flag maps to 3 or 0 and takes precedence over the number; with neither, this
    // step leaves the mode alone.
    if (element.hasAttribute(kTrackLatest)) {
        bool track = false;
        DomUtils::ReadBool(element, kTrackLatest, track);
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(track ? 3 : 0);
    } else if (element.hasAttribute(kTrackingMode)) {
        input->mTrackingMode = ZData::InputLatestDataSetTrackingMode::Enum(element.attribute(kTrackingMode).toInt());
    }

    bool usingDefault = false;
    DomUtils::ReadBool(element, kUsingDefaultFormat, usingDefault);
    if (usingDefault) {
        input->SetDefaultNumberFormatter();
    } else {
        ZNumberFormatter formatter;
        DomUtils::ReadNumberFormatter(element, kNumberFormatter, formatter);
        input->SetNumberFormatter(formatter, false);
    }

    // MinAccuracy guards the whole block: without it the accuracy settings are not touched. The
    // type is set first since the next test reads it back from the input.
    if (element.hasAttribute(kMinAccuracy)) {
        input->SetErrorUncertaintyType(ZData::ErrorUncertaintyType::Enum(element.attribute(kAccuracyType).toInt()));
        if (input->GetErrorUncertaintyType() == ZData::ErrorUncertaintyType::DataSets) {
            const ExperimentUID maxSource = IdAttribute(element, kMaxAccuracy);
            const ExperimentUID minSource = IdAttribute(element, kMinAccuracy);
            ExperimentUID minSet = ZData::NullSetID;
            ExperimentUID maxSet = ZData::NullSetID;
            // Set IDs are optional and default to the null set. The lower one's presence stands
            // for both; a missing upper one then reads as a null ID.
            if (element.hasAttribute(kMinErrorSet)) {
                minSet = IdAttribute(element, kMinErrorSet);
                maxSet = IdAttribute(element, kMaxErrorSet);
            }
            input->SetErrorUncertaintyDataToken(
                ZDataToken(maxSource, maxSet, ZData::DataSourceType::Undefined, ZData::UnitType::None), Side::Upper);
            input->SetErrorUncertaintyDataToken(
                ZDataToken(minSource, minSet, ZData::DataSourceType::Undefined, ZData::UnitType::None), Side::Lower);
        } else {
            input->SetErrorUncertainty(Side::Lower, element.attribute(kMinAccuracy).toDouble());
            input->SetErrorUncertainty(Side::Upper, element.attribute(kMaxAccuracy).toDouble());
        }
    }

    if (element.hasAttribute(kGlobalAccuracy)) {
        bool global = false;
        DomUtils::ReadBool(element, kGlobalAccuracy, global);
        input->mUsingGlobalDefaultAccuracy = global;
    }

    // An input not in the list gives -1, which turns into the largest unsigned value and fails the
    // bound check, so no unit is set for it.
    const unsigned int position = unsigned(mInputs.indexOf(input));
    for (QDomElement child = element.firstChildElement(kDataAdapter); !child.isNull();
         child = child.nextSiblingElement(kDataAdapter)) {
        const int type = child.attribute(kDataAdapterType).toInt();
        switch (type) {
        case ZData::DataAdapterType::UnitConverter: {
            // The input keeps the converter of its connection; only the shown unit is taken.
            ZUnitConverterAdapter saved;
            saved.Open(child);
            if (position < unsigned(mInputs.size()))
                SetUnitForInput(position, saved.GetConverter().mOutUnit);
            break;
        }
        case ZData::DataAdapterType::QuickCalc: {
            // An adapter already in the chain is reloaded in place, so restoring into the same
            // input again does not stack a second one.
            auto* existing =
                dynamic_cast<ZQuickCalcAdapter*>(input->FindDataAdapter(ZData::DataAdapterType::QuickCalc, true));
            if (existing) {
                existing->Open(child);
            } else {
                // The settings are loaded before the adapter joins the chain, which therefore does
                // not see it half set up.
                auto* added = new ZQuickCalcAdapter();
                added->Open(child);
                input->AddUpstreamAdapter(added);
            }
            break;
        }
        case ZData::DataAdapterType::Offset:
        case ZData::DataAdapterType::BundleOffset: {
            // The lookup uses the saved type, so a plain offset and a bundle offset are matched
            // separately though both are the same class.
            auto* existing =
                dynamic_cast<ZAdapterOffset*>(input->FindDataAdapter(ZData::DataAdapterType::Enum(type), true));
            if (existing) {
                existing->Open(child);
            } else {
                auto* added = new ZAdapterOffset();
                added->Open(child);
                input->AddUpstreamAdapter(added);
            }
            break;
        }
        default:
            // Selection, frame, trigger, smoothing and preview adapters come back through their owners.
            break;
        }
    }
}

// A position past the end writes nothing and leaves the element as it was.
void ZDataBundle::SaveInputContext(unsigned int position, QDomElement& element)
{
    if (position < unsigned(mInputs.size()))
        SaveInput(mInputs.at(int(position)), element);
}

// The caller's position decides the target and the stored one is ignored, so a context saved from
// input 0 can be put into input 2. Unlike Open, this method does not reset the alignment itself.
void ZDataBundle::RestoreInputContext(unsigned int position, QDomElement& element)
{
    if (position < unsigned(mInputs.size()))
        OpenInput(mInputs.at(int(position)), element);
}
