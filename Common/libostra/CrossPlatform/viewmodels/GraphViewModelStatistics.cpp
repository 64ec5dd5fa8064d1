// Statistics chosen per line and their texts, and the one curve fit a line
// can have: its model, starting values and the page event of its result.
#include "viewmodels/GraphViewModel.h"

#include "support/LocaleManager.h"
#include "request/EventManager.h"

#include "Bundles/IDataBundle2D.h"
#include "Bundles/IDataBundleCurveFit.h"
#include "Bundles/ZBundleEventArgs.h"
#include "CurveFits/IDataCurveFitFunction.h"
#include "Events/ZDelegate.h"
#include "Formatting/ZNumberFormatter.h"
#include "Repository/IRepository.h"
#include "Resources/ZHWResourceInfo.h"
#include "Statistics/ZDataStatsEventArgs.h"
#include "Strings/QStringHelper.h"

#include <cmath>

namespace {

using Graph = GraphViewModel;
using DataChangedDelegate = ZTwoArgDelegate<Graph, Graph, ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&>;
namespace CurveFit = ZData::CurveFit;

// Page flag -> statistic; flags 32, 64 and above 128 select nothing.
const struct
{
    unsigned int flag;
    // Serves as a bit position in the stored mask, so it must stay below the width of an unsigned
    // int.
    int statistic;
} kPageFlags[] = {{1, ZData::StatisticType::Count}, {2, ZData::StatisticType::Min},   {4, ZData::StatisticType::Max},
                  {8, ZData::StatisticType::Mean},  {16, ZData::StatisticType::StdDev}, {128, ZData::StatisticType::Area}};

// Display order with the language string of each name; mode is never listed.
const struct
{
    // The order of the rows is the order in which texts and values are sent, whatever order the
    // page's flags have.
    int statistic;
    int nameKey;
} kDisplay[] = {{ZData::StatisticType::Count, 20193}, {ZData::StatisticType::Min, 20191},
                {ZData::StatisticType::Max, 20187},   {ZData::StatisticType::Mean, 20189},
                {ZData::StatisticType::StdDev, 20201}, {ZData::StatisticType::Area, 20195}};

// Translates page flags into bits numbered by statistic. Flags 9 (1 + 8) set the bits of count and
// mean, while 96 (32 + 64) matches no row and gives 0.
unsigned int MaskFromFlags(unsigned int flags)
{
    unsigned int mask = 0;
    for (const auto& row : kPageFlags)
        if (flags & row.flag)
            mask |= 1u << row.statistic;
    return mask;
}

// One curve-fit type of the page: the model and how to prepare it. Both lists refer to parameter
// indexes of the model, and start may be shorter than the model's parameter list.
struct TypeRow
{
    CurveFit::Func model;
    int terms; // 0: no set-up
    QVector<double> start;
    QVector<int> held;
};

// The page's curve-fit types 1 to 18; 19 (user) has no model here.
bool TypeRowFor(int type, TypeRow& row)
{
    // Types can share a model and differ only in set-up: 1 to 4 are polynomials with 1 to 4 terms,
    // and 14 and 15 are both sines, of which just 14 has starting values. For an unknown type the
    // row stays unset, so callers must check the return value before reading it.
    switch (type) {
    case 1: row = {CurveFit::Polynomial, 1, {}, {}}; return true;
    case 2: row = {CurveFit::Polynomial, 2, {0, 1}, {}}; return true;
    case 3: row = {CurveFit::Polynomial, 3, {0, 0, 1}, {}}; return true;
    case 4: row = {CurveFit::Polynomial, 4, {}, {}}; return true;
    case 5: row = {CurveFit::Power, 0, {0, 0, 0, 3}, {2}}; return true;
    case 6: row = {CurveFit::Inverse, 0, {0, 1, 0}, {2}}; return true;
    case 7: row = {CurveFit::InverseSquare, 0, {0, 1, 0}, {2}}; return true;
    case 8: row = {CurveFit::InverseNth, 0, {}, {}}; return true;
    case 9: row = {CurveFit::Exponential, 0, {}, {}}; return true;
    case 10: row = {CurveFit::LogNatural, 0, {1, 1, 0, 0}, {3}}; return true;
    case 11: row = {CurveFit::ExponentialBase10, 0, {}, {}}; return true;
    case 12: row = {CurveFit::LogBase10, 0, {}, {}}; return true;
    case 13: row = {CurveFit::InverseExponential, 0, {}, {}}; return true;
    case 14: row = {CurveFit::Sine, 1, {0, 1, 1, 0}, {}}; return true;
    case 15: row = {CurveFit::Sine, 1, {}, {}}; return true;
    case 16: row = {CurveFit::Gaussian, 0, {1, 1, 1, 0}, {}}; return true;
    case 17: row = {CurveFit::CosineSquared, 0, {0, 1, 1, 0}, {}}; return true;
    case 18: row = {CurveFit::ExponentialNatural, 0, {0, 1, 0.1}, {}}; return true;
    default: return false;
    }
}

QString Literal(const QString& text)
{
    return EventManager::EscapeJavascriptString(text);
}

QString Number(double value)
{
    return EventManager::FormatJavascriptNumber(value, 'g', 6);
}

} // namespace

// Builds a text such as "Mean: 2.5 m", or "Mean: 2.5" when the unit name is empty. An invalid
// quantity shows "--" as its value, and without a locale the name is empty.
QString GraphViewModel::FormatStatisticString(int nameKey, const ZPhysicalQuantity& quantity)
{
    QString plain = QStringLiteral("%1: %2");
    QString withUnit = QStringLiteral("%1: %2 %3");
    LocaleManager* locale = LocaleManager::getInstance();
    // Position 3 is just after "%1:" in both patterns, so the marker lands between the colon and
    // the space before the value and leaves the placeholders whole.
    if (locale && locale->isRightToLeftLanguageUsingLeftToRightNumber()) {
        plain.insert(3, QStringHelper::mLeftToRightMarker);
        withUnit.insert(3, QStringHelper::mLeftToRightMarker);
    }
    const QString name = locale ? QString::fromStdString(locale->getStringForKey(nameKey)) : QString();
    ZHWResourceInfo* resources = ZHWResourceInfo::Instance();
    const QString unit = resources ? resources->GetLocalizedUnitName(quantity.GetUnit()) : QString();
    QString value = QStringLiteral("--");
    if (quantity.IsValid())
        value = ZNumberFormatter::DoubleToString(quantity.GetValue(), true, 6, false, true);
    return unit.isEmpty() ? plain.arg(name, value) : withUnit.arg(name, value, unit);
}

// Appends one text and one number for each selected statistic, so equal positions in the two lists
// belong together. Without a stored mask or a known bundle it leaves both lists as they were.
void GraphViewModel::FormatStatisticsString(const ExperimentUID& dataInterfaceID, const ZStatisticsInfo& info,
                                            QList<QString>& texts, QList<double>& values)
{
    const auto mask = mSelectedStatistics.constFind(dataInterfaceID);
    if (mask == mSelectedStatistics.constEnd() || !mBundles.value(dataInterfaceID, nullptr))
        return;
    for (const auto& row : kDisplay) {
        if (!(mask.value() & (1u << row.statistic)))
            continue;
        // If the bundle delivers fewer statistics than expected, a default quantity takes the
        // place of the absent one. This avoids reading past the end and keeps the lists in step.
        const ZPhysicalQuantity quantity =
                row.statistic < info.mStatistics.size() ? info.mStatistics.at(row.statistic) : ZPhysicalQuantity();
        texts.append(FormatStatisticString(row.nameKey, quantity));
        values.append(quantity.GetValue());
    }
}

void GraphViewModel::SetSelectedStatistics(ExperimentUID axisID, ExperimentUID dataInterfaceID, unsigned int flags,
                                           bool getMidPoint, JSONDocument& reply)
{
    (void)getMidPoint;
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ZData::IDataBundle* bundle = mBundles.value(dataInterfaceID, nullptr);
    if (!mYAxisInfos.contains(axisID) || !bundle) {
        // A request for an unknown axis or bundle also forgets the earlier choice, so
        // OnDataStatsChanged stops reporting for that line.
        mSelectedStatistics.remove(dataInterfaceID);
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    // Replaces the previous choice instead of adding to it. It must be stored before the
    // formatting below, which reads the mask from this map and not from a parameter.
    mSelectedStatistics.insert(dataInterfaceID, MaskFromFlags(flags));
    QList<QString> texts;
    QList<double> values;
    FormatStatisticsString(dataInterfaceID, bundle->GetStatistics(1), texts, values);
    rapidjson::Value list(rapidjson::kArrayType);
    for (const QString& text : texts) {
        const QByteArray bytes = text.toUtf8();
        // Passing the allocator makes rapidjson copy the characters. Without the copy the value
        // would point into bytes, which ends with each pass of the loop.
        list.PushBack(rapidjson::Value(bytes.constData(), rapidjson::SizeType(bytes.size()), allocator), allocator);
    }
    rapidjson::Value numbers(rapidjson::kArrayType);
    for (double value : values)
        numbers.PushBack(value, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_StatisticsList), list, allocator);
    result.AddMember(rapidjson::StringRef(JSONKey_StatisticsValues), numbers, allocator);
    // AddMember moves result into the reply and leaves it null, so its own members have to be
    // added before this.
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Sends the chosen statistics again when the bundle has recalculated them. It stays silent for a
// line without a stored mask, for incomplete results, for inputs other than 1, and for an empty
// mask unless statistics are enabled.
void GraphViewModel::OnDataStatsChanged(ZData::IDataBundle& bundle, ZData::ZDataStatsEventArgs& args)
{
    const ExperimentUID id = bundle.GetBundleID();
    const auto mask = mSelectedStatistics.constFind(id);
    const ZStatisticsInfo& info = args.mInfo;
    if (mask == mSelectedStatistics.constEnd() || !info.mComplete || (mask.value() == 0 && !mStatisticsEnabled)
        || info.mInputValue != 1)
        return;
    QList<QString> texts;
    QList<double> values;
    FormatStatisticsString(id, info, texts, values);
    // The texts are joined first, as in "Min: 1;Max: 4", and then escaped together, since they
    // form one single-quoted string. The numbers collected alongside are not part of this event.
    const QString text = QLatin1String(JSONKey_StatisticsList) + QStringLiteral(":'")
                         + Literal(QStringList(texts).join(QLatin1Char(';'))) + QStringLiteral("',")
                         + QLatin1String(JSONKey_DataInterfaceID) + QStringLiteral(":'")
                         + id.toString(QUuid::WithBraces) + QStringLiteral("'");
    RaiseEvent(QStringLiteral("StatisticsComplete"), text);
}

// Replaces the fit of a line. The reply tells just which type was accepted, or an error; the
// fitted values follow in the CurveFitComplete event.
void GraphViewModel::SetSelectedCurveFit(ExperimentUID axisID, ExperimentUID dataInterfaceID, int curveFitType,
                                         bool getMidPoint, JSONDocument& reply)
{
    auto& allocator = reply.GetAllocator();
    rapidjson::Value result(rapidjson::kObjectType);
    ZData::IDataBundle2D* bundle = GetBundle2D(dataInterfaceID);
    if (!mYAxisInfos.contains(axisID) || !bundle) {
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    if (curveFitType == 0) {
        ClearCurveFit(dataInterfaceID);
        result.AddMember(rapidjson::StringRef(JSONKey_CurveFitType), 0, allocator);
        reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
        return;
    }
    // Runs before the new fit is created, so a line has at most one. If a step below fails, the
    // earlier fit is not brought back.
    ClearCurveFit(dataInterfaceID);
    ZData::IRepository* repository = ZData::Repository();
    ZData::IDataBundleCurveFit* fit = repository ? repository->CreateDataBundleCurveFit(this) : nullptr;
    if (!fit) {
        // The error is the whole "result": a second "result" member would repeat the key.
        SetConnectError(reply, GraphViewModelFunction::SetSelectedCurveFit, ViewModelErrorCode::CurveFitBundleFailed);
        return;
    }
    fit->SetInputBundle(bundle);
    fit->BundleDataChangedEvent.Subscribe(DataChangedDelegate(this, &Graph::OnCurveFitBundleDataChangedEvent));
    TypeRow row;
    // Types past the table answer as the user type: no model.
    ZData::IDataCurveFitFunction* model =
            TypeRowFor(curveFitType, row) ? ZData::IDataCurveFitFunction::CreateCurveFitFunc(row.model) : nullptr;
    // The fit is not yet in mCurveFitBundles, so it has to be unsubscribed and released right
    // here. The repository cannot be null at this point, because it created the fit.
    if (!model) {
        fit->BundleDataChangedEvent.Unsubscribe(DataChangedDelegate(this, &Graph::OnCurveFitBundleDataChangedEvent));
        repository->ReleaseBundleInterface(fit);
        SetConnectError(reply, GraphViewModelFunction::SetSelectedCurveFit, ViewModelErrorCode::CurveFitModelFailed);
        return;
    }
    QVector<CurveFit::Params> params;
    // Comes before SetFunction because it also sets the order on the model, which has to be
    // settled before the fit receives model and parameters.
    PrepareCurveFitParameters(model, curveFitType, params);
    fit->SetFunction(model);
    fit->SetParams(params);
    // Both maps are filled before the evaluation starts. The event handler ignores a fit whose
    // input ID is not in mCurveFitBundles, so a result arriving at once would otherwise be lost.
    mCurveFitBundles.insert(dataInterfaceID, fit);
    mCurveFitModels.insert(dataInterfaceID, model);
    fit->EvaluateFit();
    result.AddMember(rapidjson::StringRef(JSONKey_CurveFitType), curveFitType, allocator);
    if (getMidPoint)
        AddDataMidPointValue(dataInterfaceID, result, reply);
    reply.AddMember(rapidjson::StringRef(JSONKey_result), result, allocator);
}

// Sets the model's order and fills params with one entry per model parameter. For type 5 the
// parameter at index 3 starts at 3, and the one at index 2 starts at 0 and is held there.
void GraphViewModel::PrepareCurveFitParameters(ZData::IDataCurveFitFunction* model, int curveFitType,
                                               QVector<ZData::CurveFit::Params>& params)
{
    if (!model)
        return;
    TypeRow row;
    const bool known = TypeRowFor(curveFitType, row);
    // The order is set before the count is read, since the number of parameters can depend on it.
    if (known && row.terms > 0
        && (row.model == CurveFit::Sine || row.model == CurveFit::Polynomial))
        model->SetOrder(row.terms);
    const int n = model->GetParameterCount();
    params.insert(0, n > 0 ? n : 0, CurveFit::Params());
    if (!known)
        return;
    // Bounded by both sizes: parameters beyond the table's list keep their default, and table
    // values beyond the model's count are skipped.
    for (int i = 0; i < row.start.size() && i < n; ++i)
        params[i].value = row.start.at(i);
    for (int i : row.held)
        if (i < n)
            params[i].fixed = true;
}

void GraphViewModel::OnCurveFitBundleDataChangedEvent(ZData::IDataBundle& bundle,
                                                      ZData::ZBundleDataChangedEventArgs& args)
{
    auto* fit = dynamic_cast<ZData::IDataBundleCurveFit*>(&bundle);
    // Only action 10 from a fit that is no longer running is reported, so intermediate changes do
    // not reach the page.
    if (!fit || int(args.mBundleAction) != 10 || fit->IsFitting())
        return;
    const ExperimentUID id = fit->GetInputBundleID();
    // Drops reports for a line whose fit is no longer registered.
    if (!mCurveFitBundles.contains(id))
        return;
    ZNumberFormatter formatter;
    formatter.SetSignificantFigures(3);
    formatter.SetNumericOutputFormatMode(2);
    formatter.SetZeroLevelThresholds(-1e-6, 1e-6);
    formatter.SetAllowZeroThresholdDetection(false);

    const unsigned int n = fit->GetFunctionParameterCount();
    const QVector<CurveFit::Params> params = fit->GetParams();
    const CurveFit::Error error = fit->GetLastError();
    const CurveFit::Func model = fit->GetFunctionType();
    // Yields 0 for an index the fit does not have, so the fixed orders below cannot read out of
    // range.
    const auto p = [&params](int i) { return i >= 0 && i < params.size() ? params.at(i).value : 0.0; };
    // Compared as qint64 because n is unsigned and size() is signed; both fit into it without
    // changing value.
    const int count = int(std::min<qint64>(n, params.size()));

    QVector<double> entries;
    // The page expects each model's values in its own order, which often differs from the
    // parameter index. Polynomials go from the highest index down, so parameters {2, 3} are sent
    // as 3, 2. Power and the two inverse models leave out index 2, which their types hold fixed.
    switch (model) {
    case CurveFit::Polynomial:
        for (int i = count - 1; i >= 0; --i)
            entries.append(p(i));
        break;
    case CurveFit::Power: entries = {p(1), p(3), p(0)}; break;
    case CurveFit::Inverse:
    case CurveFit::InverseSquare: entries = {p(1), p(0)}; break;
    case CurveFit::Sine: {
        // Index 2 is turned into a period and index 3 is scaled by it. With p(2) = 4 and p(3) = 2
        // the entries hold 1.57 and 3.14.
        const double period = 6.28 / p(2);
        entries = {p(1), period, p(3) * period, p(0)};
        break;
    }
    case CurveFit::CosineSquared: entries = {p(1), p(2), p(3), p(0)}; break;
    case CurveFit::LogNatural: entries = {p(0), p(1), p(2), p(3)}; break;
    case CurveFit::ExponentialNatural: entries = {p(1), p(2), p(0)}; break;
    default:
        for (int i = 0; i < count; ++i)
            entries.append(p(i));
        break;
    }
    // Error codes 4 to 11 count as failure; other codes are reported as success. A failed fit
    // still sends its parameters, but without the two quality values added below.
    const bool failed = int(error) >= 4 && int(error) <= 11;
    if (!failed) {
        const double mse = fit->GetMeanSquaredError();
        // A straight line sends its correlation coefficient where other fits send the mean squared
        // error. The root of that error comes last in both cases, for example 0.5 for an error of
        // 0.25.
        if (model == CurveFit::Polynomial && count == 2) {
            entries.append(fit->GetLinearCorrelationCoefficient());
            entries.append(std::sqrt(mse));
        } else {
            entries.append(mse);
            entries.append(std::sqrt(mse));
        }
    }
    QString text = QLatin1String(JSONKey_CurveFitParams) + QStringLiteral(":[");
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QStringLiteral("{currentValue: %1, stringValue: '%2'}")
                        .arg(Number(entries.at(i)), Literal(formatter.FormatString(entries.at(i))));
    }
    const double offset = fit->GetInputDateTimeToRelativeTimeConversion(0);
    // Cuts toward zero, so -2.7 becomes -2, and replaces infinity or NaN with 0. The limits of
    // 9.2e18 applied further down keep the value inside the range of qint64, beyond which the
    // conversion would be undefined.
    const double whole = std::isfinite(offset) ? std::trunc(offset) : 0.0;
    text += QStringLiteral("],") + QLatin1String(JSONKey_CurveFitSuccess)
            + (failed ? QStringLiteral(":false") : QStringLiteral(":true")) + QStringLiteral(",")
            + QLatin1String(JSONKey_DataInterfaceID) + QStringLiteral(":'") + id.toString(QUuid::WithBraces)
            + QStringLiteral("',") + QLatin1String(JSONKey_CurveFitXValueOffset) + QStringLiteral(":")
            + QString::number(qint64(std::max(-9.2e18, std::min(9.2e18, whole))));
    RaiseEvent(QStringLiteral("CurveFitComplete"), text);
}
