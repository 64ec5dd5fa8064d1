#include "Strings/QStringHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The port format is replaced on one thread while names are built on another:
// every name comes out whole in one of the two formats.
TEST(QStringHelperPortFormatTest, ReplacingTheFormatWhileNamesAreBuiltIsSafe)
{
    const QString a = QStringLiteral("%1, Port %2");
    const QString b = QStringLiteral("%1 [%2]");
    const QString units = QStringHelper::mNameUnitsFormat;
    const QString before = QStringHelper::mMeasNameWithPortFormat;
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    QStringHelper::SetMeasNameWithPortFormat(a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            QStringHelper::SetMeasNameWithPortFormat(i % 2 ? a : b);
        done = true;
    });
    int bad = 0;
    while (!done) {
        const QString name = QStringHelper::BuildDataName(QStringLiteral("Force"), QStringLiteral("1"), false, true);
        if (name != QStringLiteral("Force, Port 1") && name != QStringLiteral("Force [1]"))
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    QStringHelper::SetMeasNameWithPortFormat(a);
    EXPECT_EQ(QStringHelper::BuildDataName(QStringLiteral("F"), QStringLiteral("2"), QStringLiteral("N"), false, true),
              QStringLiteral("F, Port 2 (N)"));
    QStringHelper::mNameUnitsFormat = units;
    QStringHelper::SetMeasNameWithPortFormat(before);
}

} // namespace
