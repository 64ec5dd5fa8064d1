/*
 * Carries an adapter's description or a requested change as plain public values. The action says
 * what to do, the type says to which adapter, and the variants hold arguments whose meaning
 * depends on that type. Callers normally get a filled token from a factory and compare it by
 * action, type and the first two parameters.
 */
#pragma once

#include "Enumerations/ZDataKinds.h"

#include <QVariant>

// Forward declarations are enough because the factories take these types by reference.
class ZDataValue;
class ZStringValue;

// Describes a data adapter of a bundle input's chain, or a change to it.
class ZAdapterToken
{
public:
    enum Action : qint32 { Describe = 0, Add = 1, Remove = 2, Modify = 3, AddOrModify = 4 };

    ZAdapterToken() = default;
    // Leaves the parameters at their defaults, to be set afterwards.
    ZAdapterToken(int action, int adapterType, int rank) : mAction(action), mAdapterType(adapterType), mRank(rank) {}

    // Rank and the third parameter do not take part.
    bool operator==(const ZAdapterToken& other) const;
    bool operator!=(const ZAdapterToken& other) const { return !(*this == other); }

    static ZAdapterToken CreateAdapterRemovalToken(ZData::DataAdapterType::Enum type);
    static ZAdapterToken CreateEditSmoothSpanAdapterToken(int span);
    static ZAdapterToken CreateEditOffsetAdapterToken(double offset);
    static ZAdapterToken CreateQuickCalcAdapterToken(ZData::QuickCalcType::Enum type);
    static ZAdapterToken CreatePreviewSlidingWindowAdapterToken(unsigned int offset, unsigned int size);
    static ZAdapterToken CreatePreviewFixedValueAdapterToken(unsigned int count, unsigned int size,
                                                             const ZDataValue& value);
    static ZAdapterToken CreatePreviewFixedStringValueAdapterToken(unsigned int count, unsigned int size,
                                                                   const ZStringValue& text);
    static ZAdapterToken CreatePreviewFixedLengthAdapterToken(unsigned int count, double length);
    // The token undoing `action`, where `before` described the adapter beforehand (type 0: none).
    static ZAdapterToken CreateUndoAdapterToken(const ZAdapterToken& action, const ZAdapterToken& before);

    static const ZAdapterToken EMPTY_TOKEN;

    qint32 mAction = Describe;
    // Type 0 stands for no adapter, which the undo builder relies on.
    qint32 mAdapterType = 0;
    qint32 mRank = 0;
    // Span, offset, calculation type or count, depending on the adapter type.
    QVariant mParameter1 = QVariant(0.0);
    QVariant mParameter2 = QVariant(0.0);
    // Starts as an invalid variant, unlike the two above, which start at 0.0.
    QVariant mParameter3;
};
