// Graph annotations of zipped-format pages: run numbers, zero-based y axes,
// and an anchor point (and a slope) taken from the converted runs.
#include "Converters/OTK2ExperimentConvert.h"

#include "Converters/OTK2PageJson.h"
#include "JSON/JSONHelper.h"

#include <cmath>
#include <vector>

namespace {

// Builds an object with the members x and y and stores it in the given object under the given
// name. The allocator has to be the one of the document that holds the object, because RapidJSON
// values do not own their memory.
void AddPoint(rapidjson::Value& object, const char* name, double x, double y,
              rapidjson::Document::AllocatorType& allocator)
{
    rapidjson::Value point(rapidjson::kObjectType);
    JSONHelper::WriteDouble(point, "x", x, allocator);
    JSONHelper::WriteDouble(point, "y", y, allocator);
    JSONHelper::WriteJSONValue(object, name, point, allocator);
}

// Sets x and y only when both members are numbers, so a caller's values stay as they were on
// failure. Whole numbers count too: GetDouble converts them.
bool ReadPoint(const rapidjson::Value& range, const char* name, double& x, double& y)
{
    const rapidjson::Value* point = JSONHelper::FindMember(range, name);
    if (!point || point->IsNull())
        return false;
    const rapidjson::Value* px = JSONHelper::FindMember(*point, "x");
    const rapidjson::Value* py = JSONHelper::FindMember(*point, "y");
    if (!px || !py || !px->IsNumber() || !py->IsNumber())
        return false;
    x = px->GetDouble();
    y = py->GetDouble();
    return true;
}

// Axis and run alone are the key; the selection rectangle is not part of it. Annotations of one
// item on the same axis and run therefore share the anchor that the first of them found.
bool Matches(const OTK2ExperimentConvert::tagAnchorDataPoint& cache, int yAxisIndex, int runNumber)
{
    return cache.mValid && cache.mYAxisIndex == yAxisIndex && cache.mRunNumber == runNumber;
}

} // namespace

bool OTK2ExperimentConvert::ConvertNamedAnnotations(rapidjson::Value& item, rapidjson::Value& yAxisList,
                                                    rapidjson::Document& document)
{
    tagAnchorDataPoint cache;
    bool converted = false;
    // One cache serves the three annotations in this order. The call stands left of the ||, so
    // that it runs even when an earlier annotation has already set converted.
    for (const char* name : {"statisticsAnnotation", "coordinateAnnotation", "curveFit"})
        converted = ConvertNamedAnnotation(name, item, yAxisList, document, cache) || converted;
    if (rapidjson::Value* slope = JSONHelper::FindPresent(item, "slopeAnnotation"))
        converted = ConvertSlopeAnnotation(*slope, yAxisList, document) || converted;
    if (!yAxisList.IsArray())
        return converted;
    // Only the annotations gain members: the axis list keeps its shape while it is read.
    for (rapidjson::Value& axis : yAxisList.GetArray()) {
        rapidjson::Value* texts = JSONHelper::FindMember(axis, "textAnnotationList");
        if (!texts || !texts->IsArray())
            continue;
        for (rapidjson::Value& annotation : texts->GetArray()) {
            // Text annotations share no anchor: each starts with an empty cache, so its own
            // rectangle decides even when axis and run equal those of the one before.
            cache = tagAnchorDataPoint();
            converted = ConvertNamedAnnotation(annotation, yAxisList, document, cache) || converted;
        }
    }
    return converted;
}

bool OTK2ExperimentConvert::ConvertNamedAnnotation(const char* memberName, rapidjson::Value& item,
                                                   const rapidjson::Value& yAxisList, rapidjson::Document& document,
                                                   tagAnchorDataPoint& cache)
{
    rapidjson::Value* annotation = JSONHelper::FindPresent(item, memberName);
    return annotation && ConvertNamedAnnotation(*annotation, yAxisList, document, cache);
}

// Rewrites the indices first, since the lookup of the anchor needs the zero-based axis and the new
// run number. An annotation with neither index returns false and gets no anchor. After that the
// result is true even when no anchor is found, because the annotation has already changed.
bool OTK2ExperimentConvert::ConvertNamedAnnotation(rapidjson::Value& annotation, const rapidjson::Value& yAxisList,
                                                   rapidjson::Document& document, tagAnchorDataPoint& cache)
{
    int yAxisIndex = 0;
    int runNumber = kNoRunNumber;
    if (!ConvertToolAnnotation(annotation, yAxisIndex, runNumber, document))
        return false;
    auto& allocator = document.GetAllocator();
    tagAnchorDataPointRange range;
    ReadAnchorDataPointRange(annotation, range);
    // A rectangle shrunk to one point is itself the anchor. It needs no run data and leaves the
    // cache as it was for the annotations that follow.
    if (range.mValid && range.mStartX == range.mEndX && range.mStartY == range.mEndY) {
        AddPoint(annotation, "anchorDataPoint", range.mStartX, range.mStartY, allocator);
        return true;
    }
    // On a miss, a valid rectangle picks among the points inside it, and only an annotation
    // without one takes the middle of the run. A rectangle that holds no points does not fall back
    // to the middle.
    if (!Matches(cache, yAxisIndex, runNumber)) {
        if (range.mValid)
            AssignAnchorDataPointAsSelRangeMidpoint(yAxisList, yAxisIndex, runNumber, range, cache);
        else
            AssignAnchorDataPointAsDataSetMidpoint(yAxisList, yAxisIndex, runNumber, cache);
    }
    // Asked again because a failed search leaves the cache untouched: it may still hold the anchor
    // of another axis or run, which must not be written here.
    if (Matches(cache, yAxisIndex, runNumber))
        AddPoint(annotation, "anchorDataPoint", cache.mX, cache.mY, allocator);
    return true;
}

// Writes "slope" and "dataPoint" in each case once an index was converted. Without a "dataIndex",
// a matching run or enough points, the slope is 0 and the point is (0, 0).
bool OTK2ExperimentConvert::ConvertSlopeAnnotation(rapidjson::Value& annotation, const rapidjson::Value& yAxisList,
                                                   rapidjson::Document& document)
{
    int yAxisIndex = 0;
    int runNumber = kNoRunNumber;
    if (!ConvertToolAnnotation(annotation, yAxisIndex, runNumber, document))
        return false;
    const DataSet* set = nullptr;
    if (yAxisList.IsArray() && yAxisIndex >= 0 && rapidjson::SizeType(yAxisIndex) < yAxisList.Size())
        set = GetAxisDataSet(yAxisList[rapidjson::SizeType(yAxisIndex)], runNumber);
    int dataIndex = 0;
    const bool hasIndex = JSONHelper::GetInt(annotation, "dataIndex", dataIndex);
    double x = 0.0;
    double y = 0.0;
    const double slope = hasIndex ? CalculateSlope(set, dataIndex, x, y) : 0.0;
    auto& allocator = document.GetAllocator();
    JSONHelper::WriteDouble(annotation, "slope", slope, allocator);
    // A value read as not-a-number would make the page no JSON.
    if (!std::isfinite(x) || !std::isfinite(y))
        x = y = 0.0;
    AddPoint(annotation, "dataPoint", x, y, allocator);
    return true;
}

// Moves the axis index from one-based to zero-based and replaces "runIndex" by a "runNumber" one
// higher: yAxisIndex 2 with runIndex 0 becomes yAxisIndex 1 with runNumber 1. Must run once per
// annotation, as a second pass would lower the axis index again. Returns whether either member was
// there.
bool OTK2ExperimentConvert::ConvertToolAnnotation(rapidjson::Value& annotation, int& yAxisIndex, int& runNumber,
                                                  rapidjson::Document& document)
{
    if (!annotation.IsObject())
        return false;
    auto& allocator = document.GetAllocator();
    bool converted = false;
    yAxisIndex = 0;
    runNumber = kNoRunNumber;
    int value = 0;
    if (JSONHelper::GetInt(annotation, "yAxisIndex", value)) {
        // Worked out in long long, because taking 1 from the smallest int would overflow; the same
        // holds for adding 1 to the largest run index below.
        const long long index = static_cast<long long>(value) - 1;
        yAxisIndex = OTK2PageJson::Clamped(index);
        // The old member goes before the new one is added: a RapidJSON object can hold the same
        // name twice, and a reader could then find the old value.
        OTK2PageJson::RemoveAll(annotation, "yAxisIndex");
        OTK2PageJson::AddInteger(annotation, "yAxisIndex", index, allocator);
        converted = true;
    }
    if (JSONHelper::GetInt(annotation, "runIndex", value)) {
        const long long number = static_cast<long long>(value) + 1;
        runNumber = OTK2PageJson::Clamped(number);
        OTK2PageJson::RemoveAll(annotation, "runIndex");
        OTK2PageJson::AddInteger(annotation, "runNumber", number, allocator);
        converted = true;
    }
    return converted;
}

bool OTK2ExperimentConvert::ReadAnchorDataPointRange(const rapidjson::Value& annotation,
                                                     tagAnchorDataPointRange& range)
{
    // Starts from an empty range, so mValid stays false unless both corners are read. A range with
    // only a good start keeps those numbers, so callers have to ask mValid before using them.
    range = tagAnchorDataPointRange();
    const rapidjson::Value* value = JSONHelper::FindMember(annotation, "anchorDataPointRange");
    if (!value || value->IsNull())
        return false;
    if (!ReadPoint(*value, "start", range.mStartX, range.mStartY) || !ReadPoint(*value, "end", range.mEndX, range.mEndY))
        return false;
    range.mValid = true;
    return true;
}

// Collects the indices of the points within the rectangle, edges included, and takes the middle
// one in data order, not the one nearest the centre. The cache is written only on success. Points
// can match only where start is no greater than end on both axes.
bool OTK2ExperimentConvert::AssignAnchorDataPointAsSelRangeMidpoint(const rapidjson::Value& yAxisList, int yAxisIndex,
                                                                    int runNumber,
                                                                    const tagAnchorDataPointRange& range,
                                                                    tagAnchorDataPoint& cache)
{
    if (!yAxisList.IsArray() || yAxisIndex < 0 || rapidjson::SizeType(yAxisIndex) >= yAxisList.Size())
        return false;
    const DataSet* set = GetAxisDataSet(yAxisList[rapidjson::SizeType(yAxisIndex)], runNumber);
    const int count = set ? set->GetDataValueCount() : 0;
    if (count <= 0)
        return false;
    std::vector<int> inside;
    for (int k = 0; k < count; ++k) {
        double x = 0.0;
        double y = 0.0;
        set->GetDataValueAtIndex(k, x, y);
        // Comparisons with not-a-number fail: such a point lies in no rectangle.
        if (range.mStartX <= x && x <= range.mEndX && range.mStartY <= y && y <= range.mEndY)
            inside.push_back(k);
    }
    if (inside.empty())
        return false;
    // With the points 4, 5, 6 and 9 inside, 4 / 2 gives place 2 and so point 6. The anchor is thus
    // a real point of the run, not an average.
    const int position = inside[inside.size() / 2];
    double x = 0.0;
    double y = 0.0;
    set->GetDataValueAtIndex(position, x, y);
    cache.mValid = true;
    cache.mYAxisIndex = yAxisIndex;
    cache.mRunNumber = runNumber;
    cache.mPointIndex = position;
    cache.mX = x;
    cache.mY = y;
    return true;
}

bool OTK2ExperimentConvert::AssignAnchorDataPointAsDataSetMidpoint(const rapidjson::Value& yAxisList, int yAxisIndex,
                                                                   int runNumber, tagAnchorDataPoint& cache)
{
    if (!yAxisList.IsArray() || yAxisIndex < 0 || rapidjson::SizeType(yAxisIndex) >= yAxisList.Size())
        return false;
    const DataSet* set = GetAxisDataSet(yAxisList[rapidjson::SizeType(yAxisIndex)], runNumber);
    const int count = set ? set->GetDataValueCount() : 0;
    if (count <= 0)
        return false;
    // Five points give index 2, four also give 2, and a single point gives 0, so the index is in
    // range for each count above zero.
    const int position = count / 2;
    double x = 0.0;
    double y = 0.0;
    set->GetDataValueAtIndex(position, x, y);
    // A point read as not-a-number is no anchor: the page would be no JSON.
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    cache.mValid = true;
    cache.mYAxisIndex = yAxisIndex;
    cache.mRunNumber = runNumber;
    cache.mPointIndex = position;
    cache.mX = x;
    cache.mY = y;
    return true;
}

// Finds the run by the axis's measurement id and the run number. The runs must already be in
// mMeasurementList, and the set returned still belongs to its measurement, so it is valid only as
// long as that is. Null means that the axis names no such run.
const OTK2ExperimentConvert::DataSet* OTK2ExperimentConvert::GetAxisDataSet(const rapidjson::Value& axis,
                                                                            int runNumber) const
{
    // Negative numbers must stop here: the comparison below casts to unsigned, which would turn -1
    // into a very large group number.
    if (runNumber == kNoRunNumber || runNumber < 0)
        return nullptr;
    const rapidjson::Value* text = JSONHelper::FindMember(axis, "measurementEUID");
    if (!text || !text->IsString())
        return nullptr;
    const ExperimentUID id(QString::fromUtf8(text->GetString(), int(text->GetStringLength())));
    if (id.isNull())
        return nullptr;
    for (const ImportHelper::DataMeasurement* measurement : mMeasurementList) {
        if (!measurement || measurement->mEUID != id)
            continue;
        for (const DataSet* set : measurement->mDataSets)
            if (set && set->mDataGroupNumber == unsigned(runNumber))
                return set;
    }
    return nullptr;
}

// Slope of the line to the neighbouring point: the next one for index 0, otherwise the one before.
// For (0, 1), (2, 5), (3, 5), index 0 gives (5 - 1) / (2 - 0) = 2 and index 2 gives (5 - 5) / (3 -
// 2) = 0. x and y receive the point at the index.
double OTK2ExperimentConvert::CalculateSlope(const DataSet* dataSet, int dataIndex, double& x, double& y) const
{
    const int count = dataSet ? dataSet->GetDataValueCount() : 0;
    // Fewer than two points have no neighbour to use. x and y are left alone here, so the caller
    // has to set them beforehand.
    if (count < 2)
        return 0.0;
    // An index outside the data gives no point.
    if (dataIndex < 0 || dataIndex >= count) {
        x = 0.0;
        y = 0.0;
        return 0.0;
    }
    double slope = 0.0;
    if (dataIndex == 0) {
        double x1 = 0.0;
        double y1 = 0.0;
        dataSet->GetDataValueAtIndex(0, x, y);
        dataSet->GetDataValueAtIndex(1, x1, y1);
        slope = (y1 - y) / (x1 - x);
    } else {
        double xa = 0.0;
        double ya = 0.0;
        dataSet->GetDataValueAtIndex(dataIndex - 1, xa, ya);
        dataSet->GetDataValueAtIndex(dataIndex, x, y);
        slope = (y - ya) / (x - xa);
    }
    // Equal x values give no finite slope; the page takes 0.
    return std::isfinite(slope) ? slope : 0.0;
}
