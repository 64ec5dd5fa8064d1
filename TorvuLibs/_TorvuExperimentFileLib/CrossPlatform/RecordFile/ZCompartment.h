/*
 * Wraps a pointer to a compartment together with a flag that says whether the holder deletes it. A
 * holder starts with a compartment it makes itself or with one handed in, and owns it in both
 * cases until told otherwise. GetChild goes one level down: it reads a child out of the held
 * compartment and places it in another holder. An enumeration and a template then give each kind
 * its own C++ type, so that a function can ask for the right kind in its signature while the
 * behaviour stays in the base.
 */
#pragma once

#include "RecordFile/Compartment.h"

// Holder of a compartment and base of the compartment classes, which differ
// only in type.
class ZCompartment
{
public:
    // A new, empty compartment for writing; the flag has no effect.
    explicit ZCompartment(bool create);
    // Holds compartment (may be null); the flag has no effect.
    explicit ZCompartment(Compartment* compartment, bool flag = false);
    // Virtual, so that deleting a derived holder through a ZCompartment pointer is well defined.
    // The compartment goes with it only while the holder owns it.
    virtual ~ZCompartment();
    // A copy would hold the same pointer with the same ownership flag, and both holders would
    // delete it.
    ZCompartment(const ZCompartment&) = delete;
    ZCompartment& operator=(const ZCompartment&) = delete;

    // Makes a compartment only when the holder is empty and owning; otherwise it does nothing.
    // There is no result, so test GetCompartment for null afterwards.
    void InitializeCompartment();
    // Replaces the held compartment, deleting the old one if owned; null empties the holder. The
    // ownership flag stays as it is. To go from an owned compartment to a borrowed one, call this
    // first and SetCompartmentOwnership(false) second: in the other order the old one is no longer
    // owned and is not deleted.
    void SetCompartment(Compartment* compartment);
    // Hands out the pointer without giving up ownership; an owned compartment is gone once the
    // holder is destroyed or given another.
    Compartment* GetCompartment() const { return mCompartment; }
    // Changes only the flag. It must be false when something else deletes the held compartment, or
    // that compartment is deleted twice.
    void SetCompartmentOwnership(bool owns) { mOwnsCompartment = owns; }
    // Read by the tests; the core never asks.
    bool OwnsCompartment() const { return mOwnsCompartment; }

    // The held compartment's last error, or kNoCompartment for an empty holder, so that an empty
    // one does not look like success.
    int GetLastError() const;
    // Part of the operations this class offers; only the tests call it today.
    void ClearError();
    // Sets kReadAborted as the held compartment's last error, where GetLastError then finds it; an
    // empty holder ignores the call.
    void AbortRead();

    // The child compartment at tag and occurrence handed to destination:
    // -1 without a compartment, the parent's last error when the read fails.
    int GetChild(short tag, ZCompartment& destination, int occurrence = 1) const;

protected:
    // Null in an empty holder, so test it before use.
    Compartment* mCompartment = nullptr;
    // True from the start, also for a compartment handed in through the constructor.
    bool mOwnsCompartment = true;
    bool mCreate = false;
};

// The compartment classes: one type per kind of compartment, no state.
enum class CompartmentKind {
    OSTRAExperiment,
    KERNELExperimentSetup,
    KERNELTrelisSensor,
    KERNELTrelisTimer,
    OSTRASamplingOptions,
    KERNELExperimentData,
    KERNELMeasurement,
    KERNELDataMeasurementData,
    KERNELGeneralData,
    KERNELMeasurementVariableProperties,
    ZDataUnitConverter,
    ZDataUnitPropertiesList,
    ZDataUnitProperties,
    ZNumberFormatter,
    KERNELCalculationData,
    KERNELDataList,
    KERNELDataListGeneralData,
    OSTRAWorkspace,
    OSTRAWorkbook,
    OSTRAWorkbookPage,
    OSTRAWorkbookItem,
    OSTRAImageDisplay,
    OSTRAJournal,
    OSTRAJournalEntry,
    OSTRACapturedImageManager,
    OSTRACapturedImage,
    OSTRADisplay,
    KERNELDataBundle,
    OSTRADigits,
    OSTRAMeter,
    OSTRATable,
    OSTRATextDisplay,
    OSTRAVideoDisplay,
    OSTRABarGraph,
    OSTRALineGraphAxes,
    OSTRADataRenderer,
    OSTRALineGraph,
    OSTRALineGraphMultiY,
    ZDataProperties,
    OSTRADataAnnotation,
    OSTRAImageAnnotations,
    OSTRAImageAnnotation,
    ZStaticTextElement,
    ZAnchorPoint,
    ZConnectingLine,
    ZDataSelection,
    ZDataVector,
    OSTRAStatisticsTool,
    OSTRACoordinatesTool,
    OSTRAPrediction,
    OSTRASlopeTool,
    OSTRACurveFit,
    OSTRACurveFitRenderer,
    // Not a kind but the number of kinds, 53 here. It must stay last, and the static_assert in
    // ZCompartment.cpp must change with it when a kind is added.
    kCount
};

// Each Kind makes a separate type without data of its own: a ZNumberFormatterCompartment cannot be
// passed where a KERNELDataListCompartment is asked for, though both pass as a ZCompartment.
template <CompartmentKind Kind>
class ZKindCompartment : public ZCompartment
{
public:
    // Lets generic code read the kind from the type at compile time.
    static constexpr CompartmentKind kKind = Kind;
    using ZCompartment::ZCompartment;
};

using OSTRAExperimentCompartment = ZKindCompartment<CompartmentKind::OSTRAExperiment>;
using KERNELExperimentSetupCompartment = ZKindCompartment<CompartmentKind::KERNELExperimentSetup>;
using KERNELTrelisSensorCompartment = ZKindCompartment<CompartmentKind::KERNELTrelisSensor>;
using KERNELTrelisTimerCompartment = ZKindCompartment<CompartmentKind::KERNELTrelisTimer>;
using OSTRASamplingOptionsCompartment = ZKindCompartment<CompartmentKind::OSTRASamplingOptions>;
using KERNELExperimentDataCompartment = ZKindCompartment<CompartmentKind::KERNELExperimentData>;
using KERNELMeasurementCompartment = ZKindCompartment<CompartmentKind::KERNELMeasurement>;
using KERNELDataMeasurementDataCompartment = ZKindCompartment<CompartmentKind::KERNELDataMeasurementData>;
using KERNELGeneralDataCompartment = ZKindCompartment<CompartmentKind::KERNELGeneralData>;
using KERNELMeasurementVariableProperties = ZKindCompartment<CompartmentKind::KERNELMeasurementVariableProperties>;
using ZDataUnitConverterCompartment = ZKindCompartment<CompartmentKind::ZDataUnitConverter>;
using ZDataUnitPropertiesListCompartment = ZKindCompartment<CompartmentKind::ZDataUnitPropertiesList>;
using ZDataUnitPropertiesCompartment = ZKindCompartment<CompartmentKind::ZDataUnitProperties>;
using ZNumberFormatterCompartment = ZKindCompartment<CompartmentKind::ZNumberFormatter>;
using KERNELCalculationDataCompartment = ZKindCompartment<CompartmentKind::KERNELCalculationData>;
using KERNELDataListCompartment = ZKindCompartment<CompartmentKind::KERNELDataList>;
using KERNELDataListGeneralDataCompartment = ZKindCompartment<CompartmentKind::KERNELDataListGeneralData>;
using OSTRAWorkspaceCompartment = ZKindCompartment<CompartmentKind::OSTRAWorkspace>;
using OSTRAWorkbookCompartment = ZKindCompartment<CompartmentKind::OSTRAWorkbook>;
using OSTRAWorkbookPageCompartment = ZKindCompartment<CompartmentKind::OSTRAWorkbookPage>;
using OSTRAWorkbookItemCompartment = ZKindCompartment<CompartmentKind::OSTRAWorkbookItem>;
using OSTRAImageDisplayCompartment = ZKindCompartment<CompartmentKind::OSTRAImageDisplay>;
using OSTRAJournalCompartment = ZKindCompartment<CompartmentKind::OSTRAJournal>;
using OSTRAJournalEntryCompartment = ZKindCompartment<CompartmentKind::OSTRAJournalEntry>;
using OSTRACapturedImageManagerCompartment = ZKindCompartment<CompartmentKind::OSTRACapturedImageManager>;
using OSTRACapturedImageCompartment = ZKindCompartment<CompartmentKind::OSTRACapturedImage>;
using OSTRADisplayCompartment = ZKindCompartment<CompartmentKind::OSTRADisplay>;
using KERNELDataBundleCompartment = ZKindCompartment<CompartmentKind::KERNELDataBundle>;
using OSTRADigitsCompartment = ZKindCompartment<CompartmentKind::OSTRADigits>;
using OSTRAMeterCompartment = ZKindCompartment<CompartmentKind::OSTRAMeter>;
using OSTRATableCompartment = ZKindCompartment<CompartmentKind::OSTRATable>;
using OSTRATextDisplayCompartment = ZKindCompartment<CompartmentKind::OSTRATextDisplay>;
using OSTRAVideoDisplayCompartment = ZKindCompartment<CompartmentKind::OSTRAVideoDisplay>;
using OSTRABarGraphCompartment = ZKindCompartment<CompartmentKind::OSTRABarGraph>;
using OSTRALineGraphAxesCompartment = ZKindCompartment<CompartmentKind::OSTRALineGraphAxes>;
using OSTRADataRendererCompartment = ZKindCompartment<CompartmentKind::OSTRADataRenderer>;
using OSTRALineGraphCompartment = ZKindCompartment<CompartmentKind::OSTRALineGraph>;
using OSTRALineGraphMultiYCompartment = ZKindCompartment<CompartmentKind::OSTRALineGraphMultiY>;
using ZDataPropertiesCompartment = ZKindCompartment<CompartmentKind::ZDataProperties>;
using OSTRADataAnnotationCompartment = ZKindCompartment<CompartmentKind::OSTRADataAnnotation>;
using OSTRAImageAnnotationsCompartment = ZKindCompartment<CompartmentKind::OSTRAImageAnnotations>;
using OSTRAImageAnnotationCompartment = ZKindCompartment<CompartmentKind::OSTRAImageAnnotation>;
using ZStaticTextElementCompartment = ZKindCompartment<CompartmentKind::ZStaticTextElement>;
using ZAnchorPointCompartment = ZKindCompartment<CompartmentKind::ZAnchorPoint>;
using ZConnectingLineCompartment = ZKindCompartment<CompartmentKind::ZConnectingLine>;
using ZDataSelectionCompartment = ZKindCompartment<CompartmentKind::ZDataSelection>;
using ZDataVectorCompartment = ZKindCompartment<CompartmentKind::ZDataVector>;
using OSTRAStatisticsToolCompartment = ZKindCompartment<CompartmentKind::OSTRAStatisticsTool>;
using OSTRACoordinatesToolCompartment = ZKindCompartment<CompartmentKind::OSTRACoordinatesTool>;
using OSTRAPredictionCompartment = ZKindCompartment<CompartmentKind::OSTRAPrediction>;
using OSTRASlopeToolCompartment = ZKindCompartment<CompartmentKind::OSTRASlopeTool>;
using OSTRACurveFitCompartment = ZKindCompartment<CompartmentKind::OSTRACurveFit>;
using OSTRACurveFitRendererCompartment = ZKindCompartment<CompartmentKind::OSTRACurveFitRenderer>;
