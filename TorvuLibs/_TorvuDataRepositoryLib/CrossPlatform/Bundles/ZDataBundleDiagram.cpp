// The bundle's debugging diagram: the bundle, each input's adapter chain, and beneath a calculated
// data set the bundle its calculation computes it from.
#include "Bundles/ZDataBundle.h"

#include "Adapters/ZAdapterOffset.h"
#include "Adapters/ZDataSetAdapter.h"
#include "Adapters/ZFrameAdapter.h"
#include "Adapters/ZPreviewAdapters.h"
#include "Adapters/ZQuickCalcAdapter.h"
#include "Adapters/ZSmoothAdapter.h"
#include "Adapters/ZUnitConverterAdapter.h"
#include "Bundles/IDataBundlenD.h"
#include "Bundles/ZDataInput.h"
#include "Calculations/ZCalculationMeasurement.h"
#include "DataSets/ZDataSet.h"
#include "Sources/IDataMeasurement.h"
#include "Sources/IDataSource.h"
#include "Trees/IDiagramScene.h"
#include "Units/ZUnitManager.h"
#include "Units/ZUnitTypeString.h"

namespace {

using AdapterType = ZData::DataAdapterType;

// Item kinds of the diagram.
constexpr int kBundleItem = 1;
constexpr int kBundleSetItem = 2;
constexpr int kAdapterItem = 3;
// This unit has no fixed name; GetUnitConverterAdapterString takes its text from the measurement
// instead.
constexpr auto kCustomUnit = ZData::UnitType::Custom;

// Gives bare hexadecimal digits, so an address of 255 becomes "ff"; the labels supply the 0x
// themselves.
QString Address(const void* p) { return QString::number(quintptr(p), 16); }

// Maps the numeric value of the quick calculation to a short formula in q, so 5 gives 1/q². Values
// outside 1 to 7 give "QC?" and still leave a visible label.
QString QuickCalcLabel(ZData::QuickCalcType::Enum type)
{
    switch (int(type)) {
    case 1: return QStringLiteral("q\u00B2");
    case 2: return QStringLiteral("q\u00B3");
    case 3: return QStringLiteral("\u221A q");
    case 4: return QStringLiteral("1/q");
    case 5: return QStringLiteral("1/q\u00B2");
    case 6: return QStringLiteral("-q");
    case 7: return QStringLiteral("ln(q)");
    default: return QStringLiteral("QC?");
    }
}

// Drawing needs the concrete class. The result is null for a null pointer or for another
// implementation of the interface, so callers must test it.
ZDataBundle* BundleBehind(ZData::IDataBundle* bundle) { return dynamic_cast<ZDataBundle*>(bundle); }

} // namespace

// Draws this bundle alone, as a root at level 0 with no parent item.
void ZDataBundle::ShowBundleDiagram(IDiagramScene* scene, unsigned int colour) const
{
    ConstructBundleDiagram(scene, nullptr, 0, colour);
}

// Draws the listed bundles side by side under one root; this bundle appears only if it is in the
// list or feeds a calculated data set found there.
void ZDataBundle::ShowBundlesDiagram(IDiagramScene* scene, const QList<ZData::IDataBundle*>& bundles,
                                     const QList<unsigned int>& colours) const
{
    if (!scene || bundles.isEmpty())
        return;
    IDiagramItem* root = scene->AddDiagramItem(0, kBundleSetItem, QStringLiteral("BundleSet"), nullptr);
    for (int i = 0; i < bundles.size(); ++i) {
        // Colours are matched by list position, and a skipped entry still uses up its position, so
        // later bundles keep their own colour. With three bundles and one colour, the second and
        // third get 0.
        if (ZDataBundle* bundle = BundleBehind(bundles.at(i)))
            bundle->ConstructBundleDiagram(scene, root, 1, i < colours.size() ? colours.at(i) : 0u);
    }
}

// Names one side of a unit conversion, the incoming unit when inUnit is true and the outgoing one
// otherwise. A null adapter gives an empty string, so the caller can pass on a failed cast
// unchecked.
QString ZDataBundle::GetUnitConverterAdapterString(ZUnitConverterAdapter* adapter, bool inUnit)
{
    if (!adapter)
        return QString();
    const ZUnitConverter& converter = adapter->GetConverter();
    const ZData::UnitType::Enum unit = inUnit ? converter.mInUnit : converter.mOutUnit;
    QString text;
    // A custom unit is shown as its measurement's default unit string in square brackets, which
    // sets it apart from a localized unit name.
    if (unit == kCustomUnit) {
        ZData::IDataInfo* info = adapter->GetDataInfo();
        ZData::IDataMeasurement* measurement = info ? info->GetContainingMeasurement() : nullptr;
        if (measurement)
            text = QLatin1Char('[') + measurement->GetDefaultUnitString() + QLatin1Char(']');
    } else {
        text = ZUnitManager::GetLocalizedUnitName(unit);
    }
    // Reached when a custom unit has no data info or measurement, or when the unit manager has no
    // name to offer.
    if (text.isEmpty())
        text = GetUnitTypeString(unit);
    return text;
}

// Adds one item for the bundle, then a chain of adapter items for each input, and calls itself for
// a bundle that computes a data set found in a chain. Parent and level place the result inside a
// larger diagram; a null parent makes it a root.
void ZDataBundle::ConstructBundleDiagram(IDiagramScene* scene, IDiagramItem* parent, int level,
                                         unsigned int colour) const
{
    if (!scene)
        return;
    // Only modes 0 to 3 are looked up in the names table; another value, such as 7, is printed as
    // a number instead of reading past those entries.
    const int mode = int(mCurrentAligningMode);
    const QString modeName = mode >= 0 && mode < 4 ? ZData::ZAlignmentMode::names[mode] : QString::number(mode);
    const QString text = QStringLiteral("Bundle(0x%1)\nAligned:%2").arg(Address(this), modeName)
                         + QStringLiteral("\nlast index=%1").arg(mLastAlignedIndex);
    IDiagramItem* item = scene->AddDiagramItem(level, kBundleItem, text, parent);
    // Only bundle items are coloured. The same colour is handed down to nested calculated bundles,
    // which marks them as belonging to this one.
    if (item)
        item->SetItemColor(int(colour));

    for (int position = 0; position < mInputs.size(); ++position) {
        IDiagramItem* below = item;
        int depth = level + 2;
        // Walks from the input towards its data, hanging each adapter under the one before it. For
        // a bundle at level 0 the input sits at level 2, the next adapter upstream at 3, and so
        // on.
        for (ZDataAdapter* adapter = mInputs.at(position); adapter; adapter = adapter->GetUpstreamAdapter()) {
            QString label;
            const ZDataBundle* calculated = nullptr;
            switch (int(adapter->GetAdapterType())) {
            case AdapterType::DataSet: {
                auto* setAdapter = dynamic_cast<ZDataSetAdapter*>(adapter);
                ZDataSet* set = setAdapter ? setAdapter->GetDataSet() : nullptr;
                if (!set) {
                    label = QStringLiteral("DS%1").arg(position);
                    break;
                }
                // Each piece is filled in before the pieces are joined, so every one can number
                // its placeholders from %1. Name and address go in through a single arg call,
                // which keeps a percent sign in the name from being taken for a placeholder.
                label = QStringLiteral("%1 (0x%2)").arg(set->GetName(), Address(set))
                        + QStringLiteral("\n%1/%2:%3")
                              .arg(set->GetSetID().toString().left(10))
                              .arg(int(set->GetDataGroup()))
                              .arg(set->GetDataGroupNumber())
                        + QStringLiteral("\n%1").arg(set->GetDataSize());
                // The set's ID selects which of the calculation's bundles produced it. For a set
                // outside a calculation the cast gives null and nothing is nested.
                if (auto* calculation = dynamic_cast<ZCalculationMeasurement*>(set->GetContainingMeasurement()))
                    calculated = BundleBehind(calculation->GetDataBundle(set->GetSetID()));
                break;
            }
            case AdapterType::Constant: label = QStringLiteral("Const%1").arg(position); break;
            case AdapterType::Selection: label = QStringLiteral("sel"); break;
            case AdapterType::UnitConverter: {
                auto* converter = dynamic_cast<ZUnitConverterAdapter*>(adapter);
                label = QStringLiteral("uc\n") + GetUnitConverterAdapterString(converter, true) + QStringLiteral("->")
                        + GetUnitConverterAdapterString(converter, false);
                break;
            }
            case AdapterType::DataInput: {
                // The static_cast relies on the DataInput type being reported only by ZDataInput
                // objects; the other cases check with dynamic_cast.
                const auto* input = static_cast<const ZDataInput*>(adapter);
                label = QStringLiteral("Input %1(0x%2)").arg(position).arg(Address(input))
                        + QStringLiteral("\n%1\n").arg(input->GetDataSource() ? input->GetDataSource()->GetLongName()
                                                                               : QString());
                break;
            }
            case AdapterType::QuickCalc:
                // Here and in the similar cases below, a failed cast leaves the label empty, but
                // the item is still added and the chain stays complete.
                if (auto* quick = dynamic_cast<ZQuickCalcAdapter*>(adapter))
                    label = QuickCalcLabel(quick->GetQuickCalcType());
                break;
            case AdapterType::Offset:
            case AdapterType::BundleOffset:
                if (auto* offset = dynamic_cast<ZAdapterOffset*>(adapter))
                    label = QStringLiteral("+%1").arg(offset->GetOffset());
                break;
            case AdapterType::ConditionTester: label = QStringLiteral("Start Stop Condition"); break;
            case AdapterType::SoftTrigger: label = QStringLiteral("Soft Triger"); break;
            case AdapterType::Smooth:
                if (auto* smooth = dynamic_cast<ZSmoothAdapter*>(adapter))
                    label = QStringLiteral("smooth(%1)").arg(smooth->GetSpan());
                break;
            case AdapterType::Frame:
                // The last character carries the state: an asterisk for an open frame, a full stop
                // for a closed one.
                if (auto* frame = dynamic_cast<ZFrameAdapter*>(adapter))
                    label = frame->IsFrameOpen() ? QStringLiteral("Frame*") : QStringLiteral("Frame.");
                break;
            // The four preview kinds supply their own text, each through a cast to its own class.
            case AdapterType::PreviewFixedValue:
                if (auto* preview = dynamic_cast<ZPreviewDataFixedValueAdapter*>(adapter))
                    label = preview->GetDiagramDescription();
                break;
            case AdapterType::PreviewFixedLength:
                if (auto* preview = dynamic_cast<ZPreviewFixedLengthAdapter*>(adapter))
                    label = preview->GetDiagramDescription();
                break;
            case AdapterType::PreviewSlidingWindow:
                if (auto* preview = dynamic_cast<ZPreviewDataSlidingWindowAdapter*>(adapter))
                    label = preview->GetDiagramDescription();
                break;
            case AdapterType::PreviewFixedStringValue:
                if (auto* preview = dynamic_cast<ZPreviewDataFixedStringValueAdapter*>(adapter))
                    label = preview->GetDiagramDescription();
                break;
            // An adapter type without a case appears as its number, so it is still visible in the
            // chain.
            default: label = QString::number(int(adapter->GetAdapterType())); break;
            }
            IDiagramItem* added = scene->AddDiagramItem(depth, kAdapterItem, label, below);
            // With the data set at depth 3, its calculated bundle goes to level 4 and that
            // bundle's inputs to level 6. Leaving out this bundle itself keeps a calculation on
            // the bundle being drawn from recursing without end.
            if (calculated && calculated != this)
                calculated->ConstructBundleDiagram(scene, added, depth + 1, colour);
            below = added;
            ++depth;
        }
    }
}
