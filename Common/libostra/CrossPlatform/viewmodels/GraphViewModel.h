/*
 * Turns the numbered requests of a page into changes and answers for one graph. A request comes in
 * at HandleRequest, private handlers read its JSON into typed values, and the public methods work
 * on axes and bundles and write the JSON reply. The state is tied together by ids: an axis id
 * leads to data interface ids, and a data interface id leads to a bundle, a selection and its
 * statistics or curve fit. An axis therefore has to exist before a data interface or tool can name
 * it. Bundles report back through the On methods, which have no reply to write to. Several bounds
 * methods gather their changes in one map, which RaiseAxisBoundsChangedEvent then takes.
 */
#pragma once

#include "viewmodels/BundleOwnerViewModel.h"

#include "CurveFits/CurveFitParams.h"
#include "Quantities/ZPhysicalQuantity.h"
#include "Selections/ZSelection.h"
#include "Tokens/ZDataToken.h"
#include "Values/ZDataValue.h"
#include "Values/ZStringValue.h"
#include "DataSets/IDataEdit.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include "Threads/ZReadWriteLock.h"

#include <cfloat>

// Forward declarations are enough here because these types appear only as pointers or references.
// A source file that calls their members needs the full headers.
struct ZStatisticsInfo;

namespace ZData {
class IDataBundle2D;
class IDataCurveFitFunction;
class ZSelectionUpdatedEventArgs;
class ZFindNearestPointEventArgs;
class ZInterpolatedValuesResultArgs;
} // namespace ZData

// The direction a tool steps in: 1 towards larger x, other non-zero values
// towards smaller x, 0 not at all.
struct StepDirection
{
    // The enum is unscoped inside a struct, so callers write StepDirection::Forward and still get
    // a plain conversion to int. An int from a request needs a cast to become a direction.
    enum Enum : int { None = 0, Forward = 1, Backward = -1 };
};

// The graph's request functions: the page's "Function" codes.
enum class GraphViewModelFunction : int
{
    // The numbers are shared with the page, so an existing one must keep its meaning. They have
    // gaps, for example from 5 to 7 and from 18 to 23, so inserting an entry without an explicit
    // value would give it the previous number plus one.
    SetIndependentAxis = 1,
    AddDependentAxis = 2,
    SetDependentAxis = 3,
    ConnectToDataInterface = 4,
    SetAxisBounds = 5,
    ReadData = 7,
    FindNearestPoint = 8,
    SetSelectionRect = 9,
    ClearSelection = 10,
    GetAnchorPoint = 11,
    GetCoordToolPoints = 12,
    ScaleToFit = 13,
    GetDataPointByIndex = 14,
    GetSelDataPointByIndex = 15,
    SetSelectedStatistics = 16,
    SetSelectedCurveFit = 17,
    SetLockAxis = 18,
    EnableStatistics = 23,
    SetLockOrigin = 27,
    GetRunList = 28,
    GetFormattedDeltaValue = 29,
    GetDataInterfaceOfRun = 30,
    RemovedDependentAxis = 35,
    SetInitializing = 37,
    DisableInitialScaleToFit = 38,
    AddPlotArea = 39,
    RemovePlotArea = 40,
    SetPlotAreaGeometry = 41,
    GetInterpolatedValues = 42,
    StepClosestXValue = 43
};

// A plot area of the page with its pixel geometry.
struct PlotAreaInfo
{
    // The same id is the key of this entry in mPlotAreas and is what AxisInfo::mPlotAreaID refers
    // to, so the three have to agree.
    ExperimentUID mPlotAreaID;
    int mXPixelOffset = 0;
    int mYPixelOffset = 0;
    // Width and height are 0 until the geometry is set, and a scale computed from a zero length is
    // no use for converting values to pixels.
    int mPixelWidth = 0;
    int mPixelHeight = 0;
    // The pixel row of the lower plot edge; the pixel height once the geometry is set.
    int mPixelBottom = 0;
};

// The current selection of one data interface.
struct GraphSelection
{
    // The x and y parts are separate objects, so a change to the selection has to keep both in
    // step.
    ZSelection mXSelection;
    ZSelection mYSelection;
    // Held as a double although the point methods take unsigned indexes, so using it as an index
    // needs a conversion that drops any fraction: 12.7 becomes 12.
    double mAnchorIndex = 0.0;
};

// The model of one graph display: one x axis, any number of y axes, plot
// areas, and one 2-D bundle (a data interface) per plotted run of a y axis.
// Lives on the data-engine thread; mLock guards the axis and bundle maps
// while they are rebuilt and is not recursive.
class GraphViewModel : public BundleOwnerViewModel
{
public:
    // Serves for the x axis and the y axes alike. It is a plain value type, so assigning or
    // passing one by value gives an independent copy, and changes to that copy do not reach the
    // stored axis.
    struct AxisInfo
    {
        // QMap needs a default constructor to make a value for an absent key, and mXAxisInfo
        // starts out this way too, before any axis id is known.
        AxisInfo() = default;
        // Explicit, so that a bare id passed where an axis is expected fails to compile instead of
        // quietly becoming a fresh axis with unset bounds.
        explicit AxisInfo(const ExperimentUID& id) : mAxisID(id) {}

        ExperimentUID mAxisID;
        bool mIndependentData = false;
        ZDataToken mDataToken;
        // DBL_MAX and -DBL_MAX mean unset.
        double mMinimum = DBL_MAX;
        // The unset pair is inverted, with the minimum above the maximum, so a running minimum and
        // maximum can start from it without a special first step: a first value of 3 replaces
        // both, and a following 7 moves only the maximum. Test for the unset state before
        // subtracting, since the span of an unset axis is not finite.
        double mMaximum = -DBL_MAX;
        // The same inverted start as the doubles, but in ZDataValue, the type in which
        // GetXAndYMinAndMaxValues hands back its results. Resetting one pair leaves the other
        // untouched.
        ZDataValue mDataMinimum = ZDataValue(DBL_MAX);
        ZDataValue mDataMaximum = ZDataValue(-DBL_MAX);
        // Starts at -1, one before the first index, so adding 1 gives 0. It is signed while point
        // counts and indexes elsewhere are unsigned; in a mixed comparison -1 turns into the
        // largest unsigned value and would look like a point past the end.
        int mLastCheckedIndex = -1;
        // Starts at 1.0 so that an axis without geometry can still be divided by it. A result of
        // PixelsPerUnit can be 0 and has to be checked before dividing. As an example, 400 pixels
        // for an axis from 0 to 20 make 20 pixels per unit.
        double mPixelsPerUnit = 1.0;
        bool mLocked = false;
        bool mHoldBounds = false;
        bool mAbsolutePadding = false;
        bool mAwaitingFirstData = false;
        // In milliseconds, to be compared with kMinElapsedTimeForAxisBoundsEvent. The starting 0
        // lies far in the past for a clock counted from the epoch, so it does not hold back a
        // first check.
        qint64 mLastCheckTime = 0;
        // Names the entry of mPlotAreas whose pixel size sets the scale of this axis.
        ExperimentUID mPlotAreaID;
        int mQuickCalcType = -1;
    };

    // Pairs an axis with some of its data interfaces. ScaleToFit takes a list of these to know
    // what to fit, and RaiseBundlesDeletedEvent takes one to tell what has gone.
    struct AxisStateInfo
    {
        ExperimentUID mAxisID;
        QList<ExperimentUID> mDataInterfaceIDs;
    };

    // The defaults are 0 and not the unset marks of AxisInfo, so an entry that is added but not
    // filled in would read as real bounds from 0 to 0.
    struct AxisBoundsChangedInfo
    {
        ExperimentUID mAxisID;
        double mMinimum = 0.0;
        double mMaximum = 0.0;
    };

    // Extra extents that ScaleToFit takes by pointer, so a call without a prediction can pass null
    // instead of bounds that are all 0, which would look like a real point at the origin.
    struct PredictionDataBounds
    {
        ExperimentUID mAxisID;
        double mXMin = 0.0;
        double mXMax = 0.0;
        double mYMin = 0.0;
        double mYMax = 0.0;
    };

    using AxisBoundsChanges = QMap<ExperimentUID, AxisBoundsChangedInfo>;
    using DataInterfaceList = QList<ExperimentUID>;

    // Milliseconds between two bounds checks of one axis.
    static const qint64 kMinElapsedTimeForAxisBoundsEvent = 250;

    explicit GraphViewModel(ExperimentUID id);
    // Lets a derived view model pass its own type while sharing the rest of the setup.
    GraphViewModel(ExperimentUID id, ViewModelType::Enum type);
    ~GraphViewModel() override;

    void HandleRequest(const rapidjson::Value& params, JSONDocument& reply) override;
    // Save and Open are two halves of one format: whatever Save writes into the element, Open has
    // to find under the same names, so change them together.
    void Save(QDomElement& element) override;
    void Open(QDomElement& element) override;

    // Axes and data interfaces.
    virtual void SetIndependentAxis(const QString& measurementID, int unit, rapidjson::Value& result,
                                    rapidjson::Document::AllocatorType& allocator);
    // The form without JSON, for callers that have no reply to fill. It reports through its return
    // value and through unitChanged.
    virtual bool _SetIndependentAxis(const QString& measurementID, int unit, bool* unitChanged);
    virtual void SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                  ExperimentUID plotAreaID, int quickCalc, JSONDocument& reply);
    virtual void _SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                   ExperimentUID plotAreaID, int quickCalc, JSONDocument& reply);
    // The overload with the results as such: it returns an id and reports through pointers what
    // changed, where the other overload writes to a reply. A derived class that overrides just one
    // of the two hides the other from calls on the derived type unless it adds a using
    // declaration.
    virtual ExperimentUID _SetDependentAxis(ExperimentUID axisID, ExperimentUID measurementID, int unit,
                                            ExperimentUID plotAreaID, int quickCalc, bool* measurementChanged,
                                            bool* unitChanged, bool* quickCalcChanged, rapidjson::Value* runList,
                                            rapidjson::Document::AllocatorType* allocator);
    virtual void RemovedDependentAxis(ExperimentUID axisID);
    virtual void ConnectToDataInterface(ExperimentUID axisID, unsigned int run, JSONDocument& reply);
    // Mind the order of the last two arguments: height comes before width, the reverse of the
    // fields in PlotAreaInfo. All are ints, so swapped arguments compile without a warning.
    virtual int SetPlotAreaGeometry(ExperimentUID plotAreaID, int xOffset, int yOffset, int pixelHeight,
                                    int pixelWidth);
    virtual void ClearSelectionInBundle(ZData::IDataBundle* bundle);
    // The id is a non-const reference, so it can come back different from what was passed in. Use
    // the value after the call, not the one before it.
    virtual int AddPlotArea(ExperimentUID& plotAreaID);
    virtual int RemovePlotArea(const ExperimentUID& plotAreaID);
    virtual void ClearCurveFit(ExperimentUID dataInterfaceID);

    // The bundle-owner side.

    virtual ExperimentUID _AddDependentAxisData(ExperimentUID axisID);
    virtual void AddRunsForMeasurement(ExperimentUID measurementID, rapidjson::Value& array,
                                       rapidjson::Document::AllocatorType& allocator);
    virtual void ChangeUnitsForBundles(ExperimentUID axisID, ZData::UnitType::Enum unit);
    // Together with ConfigureSpecificBundle this is the hook for derived models that plot another
    // kind of bundle. The result is the base interface, so code that needs x and y has to go
    // through GetBundle2D and handle its null.
    virtual ZData::IDataBundle* CreateSpecificBundle();
    virtual void ConfigureSpecificBundle(ZData::IDataBundle* bundle);
    // This and AllowsRunWithoutData are fixed answers that a derived model changes by overriding
    // them; they depend on no state.
    virtual bool UsesIndexForUserEnteredData() const { return true; }
    virtual bool AllowsRunWithoutData() const { return false; }
    // The run is a signed int here but unsigned in ConnectToDataInterface, so a very large run
    // number would turn negative on the way.
    virtual ZData::IDataBundle* FindExistingBundle(ExperimentUID axisID, int run);
    virtual void RemoveBundle(ExperimentUID dataInterfaceID);
    virtual int GetNumberOfAxisInfosReferencingMeasurement(ExperimentUID measurementID);

    // Bundle events; their handling beyond the subscription comes with the data tools.
    virtual void OnDataStatsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args);
    virtual void OnCurveFitBundleDataChangedEvent(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    virtual void OnBundleDataChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args);
    virtual void OnBundleDataSetDeleted(ZData::IDataBundle& bundle, ZData::ZInputDataSetDeletedEventArgs& args);

    // Goes from a bundle back to its axis, against the direction of mAxisDataInterfaces, which is
    // keyed by axis.
    ExperimentUID GetAxisIDByBundleID(ExperimentUID bundleID) const;

    // Bounds.
    bool _SetAxisBounds(AxisInfo* axis, double minimum, double maximum);
    bool _SetAxisBounds(ExperimentUID axisID, double minimum, double maximum);
    // Takes the axis by reference and adds to changes instead of raising an event itself. As the
    // map is keyed by axis id, an axis that moves twice within one operation still has a single
    // entry.
    void CheckAxisInfoBounds(AxisInfo& axis, double lowerMargin, double upperMargin, AxisBoundsChanges& changes);
    // The reference axis is passed by value on purpose: it may be a copy of one of the stored y
    // axes, and the copy keeps its scale fixed while those are being rewritten.
    void SyncYAxesScales(AxisInfo reference, AxisBoundsChanges& changes);
    void RaiseAxisBoundsChangedEvent(AxisBoundsChanges& changes);
    virtual void SetAxisBounds(ExperimentUID axisID, double minimum, double maximum, JSONDocument& reply);
    // The two lock flags come from the caller and are separate from AxisInfo::mLocked, so a
    // request can hold an axis still for this one call.
    bool RescaleToFitDataPointIfNecessary(ExperimentUID axisID, double x, double y, bool xLocked, bool yLocked,
                                          AxisBoundsChanges& changes);
    // The y margin comes before the x margin, although x goes first in most other signatures of
    // this class. Both are doubles, so a swap is not caught by the compiler.
    virtual void ScaleToFit(const QList<AxisStateInfo>& states, ExperimentUID activeRunID,
                            PredictionDataBounds* prediction, ExperimentUID lockedAxisID, double yMargin,
                            double xMargin, JSONDocument& reply);
    virtual void GetXAndYMinAndMaxValues(ZData::IDataBundle* bundle, unsigned int first, unsigned int last,
                                         ZDataValue& xMin, ZDataValue& xMax, ZDataValue& yMin, ZDataValue& yMax);
    virtual ZDataValue GetFirstYDataValue(ZData::IDataBundle* bundle);
    // This overload also hands back an id and a count; the one without parameters is for callers
    // that need just the yes or no.
    bool GetAxisLockedInfo(ExperimentUID& firstID, int& count);
    bool GetAxisLockedInfo();
    // Axis conversions for the graph's owners; nothing asks them today.
    int CalculatePixelFromValue(double value, double pixelsPerUnit, ExperimentUID axisID);
    double CalculateValueFromPixel(int pixel, double pixelsPerUnit, ExperimentUID axisID);

    // Locks, run lists, delta texts and stepping.
    void SetLockAxis(const rapidjson::Value& params, JSONDocument& reply);
    // Like SetLockAxis, it takes the raw request parameters itself, which is why neither has a
    // private handler below.
    void SetLockOrigin(const rapidjson::Value& params, JSONDocument& reply);
    void GetRunList(ExperimentUID axisID, JSONDocument& reply);
    void GetFormattedDeltaValue(ExperimentUID dataInterfaceID, double deltaX, double deltaY, JSONDocument& reply);
    // The results come back through the four references at the end, while the return value carries
    // the error code. Check the code before using them.
    ViewModelErrorCode::Enum StepClosestXValue(ZDataValue current, StepDirection::Enum direction,
                                               const DataInterfaceList& ids, ZDataValue& newValue,
                                               ZStringValue& newText, ZData::ZDataIndex& newIndex, bool& hasNext);

    // Reading lines and the tools' points.
    virtual ZData::DataError::Enum ReadData(ExperimentUID axisID, ExperimentUID dataInterfaceID,
                                            unsigned int beginIndex, unsigned int maxPoints, const QPoint& lastPixel,
                                            int pixelPointCount, JSONDocument& reply);
    // Five bools in a row are easy to mix up. GetSelDataPointByIndex has searchForNext in the
    // place where rescale stands here, so a call cannot be moved from one to the other by changing
    // the name alone.
    virtual void GetDataPointByIndex(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int index,
                                     bool rescale, bool xLocked, bool yLocked, bool getSlope, bool lastOnPastEnd,
                                     JSONDocument& reply);
    virtual void GetSelDataPointByIndex(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int index,
                                        bool searchForNext, bool rescale, bool xLocked, bool yLocked, bool getSlope,
                                        bool lastFlag, JSONDocument& reply);
    virtual void GetAnchorPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, bool getSlope,
                                JSONDocument& reply);
    // The checks of a tool function on one data interface of one axis: its bundle, or null with the
    // error in the reply when either id is missing or unknown.
    ZData::IDataBundle* CheckedToolBundle(GraphViewModelFunction function, const ExperimentUID& axisID,
                                          const ExperimentUID& dataInterfaceID, JSONDocument& reply) const;
    virtual void GetCoordToolPoints(ExperimentUID axisID, ExperimentUID dataInterfaceID, JSONDocument& reply);
    double CalculateSlope(ZData::IDataBundle2D* bundle, unsigned int index, double x, double y);
    // The target is a value inside the reply, and rapidjson takes its memory from an allocator. It
    // has to be the allocator of the reply, or the text could be gone before the reply is written
    // out.
    virtual void CalculateAndAddSlopeValue(ExperimentUID dataInterfaceID, unsigned int index, double x, double y,
                                           rapidjson::Value& target, JSONDocument& reply);
    // Needs just the allocator and no bundle, so it can write any point whose texts are already
    // formatted. The texts are passed by value, so the caller's strings stay as they were.
    void AddDataPointFoundValues(unsigned int index, double x, double y, QString xText, QString yText,
                                 rapidjson::Value& target, rapidjson::Document::AllocatorType& allocator);
    virtual void AddDataMidPointValue(ExperimentUID dataInterfaceID, rapidjson::Value& target, JSONDocument& reply);
    virtual void GetStats(ZData::IDataBundle2D* bundle, rapidjson::Value& target, JSONDocument& reply);

    // Statistics and curve fits.
    void SetSelectedStatistics(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int flags,
                               bool getMidPoint, JSONDocument& reply);
    // The output goes to two lists, one of texts and one of plain numbers. They are non-const
    // references, so entries already in them are the caller's concern.
    virtual void FormatStatisticsString(const ExperimentUID& dataInterfaceID, const ZStatisticsInfo& info,
                                        QList<QString>& texts, QList<double>& values);
    virtual QString FormatStatisticString(int nameKey, const ZPhysicalQuantity& quantity);
    virtual void SetSelectedCurveFit(ExperimentUID axisID, ExperimentUID dataInterfaceID, int curveFitType,
                                     bool getMidPoint, JSONDocument& reply);
    virtual void PrepareCurveFitParameters(ZData::IDataCurveFitFunction* model, int curveFitType,
                                           QVector<ZData::CurveFit::Params>& params);

    // Selections, nearest points and interpolation.
    virtual void SetSelectionRect(ExperimentUID axisID, ExperimentUID dataInterfaceID, double startX, double startY,
                                  double endX, double endY, JSONDocument& reply);
    virtual void ClearSelection(ExperimentUID axisID, ExperimentUID dataInterfaceID, JSONDocument& reply);
    // An event from the bundle, not a page request: there is no reply parameter, so news for the
    // page has to leave as an event. OnNearestPointFound and OnInterpolatedResultsReady are built
    // the same way.
    virtual void OnSelectionUpdated(ZData::IDataBundle& bundle, ZData::ZSelectionUpdatedEventArgs& args);
    virtual void FindNearestPoint(ExperimentUID axisID, ExperimentUID dataInterfaceID, double x, double y,
                                  bool getSlope, JSONDocument& reply);
    virtual void OnNearestPointFound(ZData::IDataBundle& bundle, ZData::ZFindNearestPointEventArgs& args);
    virtual void GetInterpolatedValues(ExperimentUID dataInterfaceID, double x, JSONDocument& reply);
    void OnInterpolatedResultsReady(ZData::IDataBundle& bundle, ZData::ZInterpolatedValuesResultArgs& args);

    // Bundle and recording events.
    virtual void RaiseBundleDataChangedEvent(ZData::IDataBundle& bundle, bool modified, bool preRecording, int count);
    using ViewModelBase::RaiseBundleDataChangedEvent;
    void OnRecordingStateChanged(ExperimentControls::IExperimentControl& control,
                                 ExperimentControls::ZExperimentControlEventArgs& args) override;
    void RaiseBundlesDeletedEvent(const AxisStateInfo& state);

    // Plot pixels per axis unit: 0 when the span is 0 or not finite.
    static double PixelsPerUnit(double length, double minimum, double maximum);

    // Read access for the page tests and derived view models.
    const AxisInfo& GetXAxisInfo() const { return mXAxisInfo; }
    // These accessors return references to the live members and take no lock. Read them on the
    // data-engine thread, and copy the map if it has to outlast a change to the axes.
    const QMap<ExperimentUID, AxisInfo>& GetYAxisInfos() const { return mYAxisInfos; }
    const QMap<ExperimentUID, PlotAreaInfo>& GetPlotAreas() const { return mPlotAreas; }
    const QMap<ExperimentUID, ZData::IDataBundle*>& GetBundles() const { return mBundles; }
    // The data interface's bundle when it is an x/y bundle; null otherwise.
    ZData::IDataBundle2D* GetBundle2D(const ExperimentUID& dataInterfaceID) const;
    // Read by the tests; the core never asks.
    const QMap<ExperimentUID, QList<ExperimentUID>>& GetAxisDataInterfaces() const { return mAxisDataInterfaces; }

    // The keys are declared here and defined in a source file. A new key needs both parts, or the
    // program fails to link. Their texts are shared with the page, so changing one breaks the
    // exchange even though everything still compiles.
    static const char* const JSONKey_PlotAreaID;
    static const char* const JSONKey_AxisID;
    static const char* const JSONKey_XAxisID;
    static const char* const JSONKEy_YAxisID;
    static const char* const JSONKey_AppliedQC;
    static const char* const JSONKey_DataInterfaces;
    static const char* const JSONKey_DataIndex;
    static const char* const JSONKey_XPixelOffset;
    static const char* const JSONKey_YPixelOffset;
    static const char* const JSONKey_PixelHeight;
    static const char* const JSONKey_PixelWidth;
    static const char* const JSONKey_BeginDataIndex;
    static const char* const JSONKey_EndDataIndex;
    static const char* const JSONKey_PixelPointCount;
    static const char* const JSONKey_LastPixelPoint;
    static const char* const JSONKey_PointX;
    static const char* const JSONKey_PointY;
    static const char* const JSONKey_PointXStr;
    static const char* const JSONKey_PointYStr;
    static const char* const JSONKey_SlopeStr;
    static const char* const JSONKey_StartPointX;
    static const char* const JSONKey_StartPointY;
    static const char* const JSONKey_EndPointX;
    static const char* const JSONKey_EndPointY;
    static const char* const JSONKey_AnchorPointX;
    static const char* const JSONKey_AnchorPointY;
    static const char* const JSONKey_AnchorPointXStr;
    static const char* const JSONKey_AnchorPointYStr;
    static const char* const JSONKey_NumberOfPoints;
    static const char* const JSONKey_NextDataPointIndex;
    static const char* const JSONKey_XPixels;
    static const char* const JSONKey_YPixels;
    static const char* const JSONKey_SelectionState;
    static const char* const JSONKey_MoveSelectionPoint;
    static const char* const JSONKey_SelectionBlocks;
    static const char* const JSONKey_NumSelectedPoints;
    static const char* const JSONKey_HasSelectedPoints;
    static const char* const JSONKey_MoreDataToGet;
    static const char* const JSONKey_XMeasurementID;
    static const char* const JSONKey_YMeasurementID;
    static const char* const JSONKey_CurrentDataValue;
    static const char* const JSONKey_XAxisRange;
    static const char* const JSONKey_YAxisRange;
    static const char* const JSONKey_AxisRange;
    static const char* const JSONKey_AxisBoundsMinimum;
    static const char* const JSONKey_AxisBoundsMaximum;
    static const char* const JSONKey_XAxisLocked;
    static const char* const JSONKey_YAxisLocked;
    static const char* const JSONKey_AxisLocked;
    static const char* const JSONKey_RescaleIfOutOfBounds;
    static const char* const JSONKey_ScaleChanged;
    static const char* const JSONKey_SearchForNext;
    static const char* const JSONKey_GetSlope;
    static const char* const JSONKey_SlopeValue;
    static const char* const JSONKey_GetMidPoint;
    static const char* const JSONKey_StatisticsFlags;
    static const char* const JSONKey_StatisticsList;
    static const char* const JSONKey_StatisticsValues;
    static const char* const JSONKey_CurveFitType;
    static const char* const JSONKey_CurveFitParams;
    static const char* const JSONKey_CurveFitSuccess;
    static const char* const JSONKey_CurveFitXValueOffset;
    static const char* const JSONKey_ScaleToFitData;
    static const char* const JSONKey_DataInterfaceList;
    static const char* const JSONKey_BundleAction;
    static const char* const JSONKey_DataAction;
    static const char* const JSONKey_OriginLocked;
    static const char* const JSONKey_EnableStatistics;
    static const char* const JSONKey_PredictionBounds;
    static const char* const JSONKey_MinX;
    static const char* const JSONKey_MaxX;
    static const char* const JSONKey_MinY;
    static const char* const JSONKey_MaxY;
    static const char* const JSONKey_NormalizeData;
    static const char* const JSONKey_MeasurementChanged;
    static const char* const JSONKey_UnitChanged;
    static const char* const JSONKey_QuickCalcChanged;
    static const char* const JSONKey_AxisBoundsChangedInfoList;
    static const char* const JSONKey_DeltaValueX;
    static const char* const JSONKey_DeltaValueY;
    static const char* const JSONKey_ActiveRunInterfaceID;
    static const char* const JSONKey_Initializing;
    static const char* const JSONKey_DisableInitialScaleToFit;
    static const char* const JSONKey_InterpolatedParams;
    static const char* const JSONKey_StepDirection;
    static const char* const JSONKey_CurrentXValue;
    static const char* const JSONKey_NewXValue;
    static const char* const JSONKey_NewXStr;
    static const char* const JSONKey_NewXIndex;
    static const char* const JSONKey_HasNextValue;
    static const char* const JSONKey_HasSmallerIndependentValue;
    static const char* const JSONKey_HasLargerIndependentValue;

protected:
    // Virtual, but a call made from the constructors of this class runs the version of this class,
    // because the derived part does not exist yet at that point.
    virtual void CommonConstructor();
    // The result points at stored state, so changes through it take effect at once. A pointer to a
    // y axis is good only as long as its map entry stays, so do not keep it past the removal of an
    // axis.
    AxisInfo* FindAxis(const ExperimentUID& axisID);

    // Because the lock is not recursive, a method that holds it must not call another that takes
    // it, or the thread waits for itself. Release it before raising events or calling back into
    // public methods.
    ZReadWriteLock mLock;
    QMap<ExperimentUID, PlotAreaInfo> mPlotAreas;
    // Kept apart from the y axes, so a loop over mYAxisInfos does not reach it, and work meant for
    // all axes has to treat it separately.
    AxisInfo mXAxisInfo;
    QMap<ExperimentUID, AxisInfo> mYAxisInfos;
    // The kind of bundle is the view model's: x/y bundles for the graph, others for its descendants.
    QMap<ExperimentUID, ZData::IDataBundle*> mBundles;
    // Lists the data interface ids of an axis, and the same ids are the keys of mBundles. A y axis
    // with two plotted runs has one entry here with two ids, and two entries in mBundles. Adding
    // or removing a run has to change both maps, or an id is left without a bundle.
    QMap<ExperimentUID, QList<ExperimentUID>> mAxisDataInterfaces;
    ExperimentUID mSelectionScopeID;
    // QMap does not delete the objects behind its pointers, so taking an entry out has to go with
    // deleting the selection.
    QMap<ExperimentUID, GraphSelection*> mSelections;
    // Flags by data interface id. Reading an absent id with value() gives 0, which is the same as
    // no flags set.
    QMap<ExperimentUID, unsigned int> mSelectedStatistics;
    QMap<ExperimentUID, ZData::IDataBundle*> mCurveFitBundles;
    // The model of each curve fit, made by the graph and deleted once detached.
    QMap<ExperimentUID, ZData::IDataCurveFitFunction*> mCurveFitModels;
    // These switches are off at the start and hold for the whole graph, unlike mLocked and
    // mHoldBounds, which belong to a single axis.
    bool mOriginLocked = false;
    bool mScaleToFitIncludesZero = false;
    bool mStatisticsEnabled = false;
    bool mDisableInitialScaleToFit = false;
    bool mInitializing = false;

private:
    // The axis and data interface every tool function works on.
    struct ToolRequest
    {
        ExperimentUID axis;
        ExperimentUID dataInterface;
    };
    // What a data-point request names, read before anything is looked up.
    struct DataPointRequest : ToolRequest
    {
        // 0 is also a valid index, so a missing index cannot be seen from this field. The result
        // of ReadDataPointRequest has to tell the caller.
        unsigned int index = 0;
        bool rescale = false;
        bool xLocked = false;
        bool yLocked = false;
        bool getSlope = false;
        // Has a use just for selected points: GetSelDataPointByIndex takes it, GetDataPointByIndex
        // has no such parameter.
        bool searchForNext = false;
    };
    // The target and value of a statistics or curve-fit request.
    struct SelectedToolRequest : ToolRequest
    {
        // Holds statistics flags or a curve fit type, depending on the key it was read with.
        // SetSelectedCurveFit takes an int, so this value is converted on that path.
        unsigned int value = 0;
        bool getMidPoint = false;
    };

    // The tool's target as the request names it; false unless both are ids.
    static bool ReadToolTarget(const rapidjson::Value& params, ToolRequest& target);
    // Takes a plain int because the page can send a number that matches no GraphViewModelFunction.
    // Casting such a number to the enum is allowed and yields no named value, so unknown codes
    // need a branch of their own.
    void HandleFunction(int function, const rapidjson::Value& params, JSONDocument& reply);
    // The handlers share one signature, so a new function needs a code in the enum, a handler here
    // and a branch in HandleFunction.
    void HandleSetIndependentAxis(const rapidjson::Value& params, JSONDocument& reply);
    void HandleAddDependentAxis(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetDependentAxis(const rapidjson::Value& params, JSONDocument& reply);
    void HandleConnectToDataInterface(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetAxisBounds(const rapidjson::Value& params, JSONDocument& reply);
    void HandleReadData(const rapidjson::Value& params, JSONDocument& reply);
    void HandleFindNearestPoint(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetSelectionRect(const rapidjson::Value& params, JSONDocument& reply);
    void HandleClearSelection(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetAnchorPoint(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetCoordToolPoints(const rapidjson::Value& params, JSONDocument& reply);
    void HandleScaleToFit(const rapidjson::Value& params, JSONDocument& reply);
    // Shares ReadDataPointRequest with the handler for selected points; the selected argument
    // tells the two apart.
    void HandleGetDataPointByIndex(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetSelDataPointByIndex(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetSelectedStatistics(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetSelectedCurveFit(const rapidjson::Value& params, JSONDocument& reply);
    void HandleEnableStatistics(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetRunList(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetFormattedDeltaValue(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetDataInterfaceOfRun(const rapidjson::Value& params, JSONDocument& reply);
    void HandleRemovedDependentAxis(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetInitializing(const rapidjson::Value& params, JSONDocument& reply);
    void HandleDisableInitialScaleToFit(const rapidjson::Value& params, JSONDocument& reply);
    void HandleAddPlotArea(const rapidjson::Value& params, JSONDocument& reply);
    void HandleRemovePlotArea(const rapidjson::Value& params, JSONDocument& reply);
    void HandleSetPlotAreaGeometry(const rapidjson::Value& params, JSONDocument& reply);
    void HandleGetInterpolatedValues(const rapidjson::Value& params, JSONDocument& reply);
    void HandleStepClosestXValue(const rapidjson::Value& params, JSONDocument& reply);
    // False when the request is answered with nothing.
    static bool ReadDataPointRequest(const rapidjson::Value& params, bool selected, DataPointRequest& request);
    // Static like the other readers, so it sees the request but no graph state and can run before
    // any lock is taken. The valueKey argument lets statistics and curve fits share it.
    static bool ReadSelectedToolRequest(const rapidjson::Value& params, const char* valueKey,
                                        SelectedToolRequest& request);
    // The bool tells whether bounds were read, which is what decides between passing their address
    // or null to ScaleToFit.
    static bool ReadPredictionBounds(const rapidjson::Value& params, PredictionDataBounds& bounds);
    void ConnectInputZero(ZData::IDataBundle* bundle, ZData::DataSourceType::Enum yType, bool useIndex);
};
