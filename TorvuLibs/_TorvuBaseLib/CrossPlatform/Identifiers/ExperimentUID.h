#pragma once

#include <QString>
#include <QUuid>

// The identity of every experiment object: a UUID with QUuid's layout and
// operations. Constructible at compile time so that fixed ids need no dynamic
// initialisation.
class ExperimentUID : public QUuid
{
public:
    constexpr ExperimentUID() noexcept : QUuid() {}
    constexpr ExperimentUID(uint l, ushort w1, ushort w2, uchar b1, uchar b2, uchar b3, uchar b4,
                            uchar b5, uchar b6, uchar b7, uchar b8) noexcept
        : QUuid(l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
    {
    }
    ExperimentUID(const QUuid& uuid) noexcept : QUuid(uuid) {}
    // Text that does not parse gives the all-zero id.
    explicit ExperimentUID(const QString& text) : QUuid(text) {}

    static const ExperimentUID Null;
};

static_assert(sizeof(ExperimentUID) == 16, "ExperimentUID must keep the 16-byte UUID layout");

inline uint qHash(const ExperimentUID& id, uint seed = 0) noexcept
{
    return qHash(static_cast<const QUuid&>(id), seed);
}
