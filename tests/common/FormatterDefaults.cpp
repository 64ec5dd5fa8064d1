#include "FormatterDefaults.h"

#include "Strings/QStringHelper.h"

#include <QString>

namespace OstranaTest {

void InstallNameFormats()
{
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    QStringHelper::mMLNameUnitsFormat = QStringLiteral("%1\n(%2)");
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    QStringHelper::mMeasNameWithPortFormat = QStringLiteral("%1, Port %2");
    QStringHelper::mMeasNameWithChannelFormat = QStringLiteral("%1, Ch %2");
    QStringHelper::mMeasSymbolWithChannelFormat = QStringLiteral("%1, %2");
    QStringHelper::mMeasNameWithSymbolNameFormat = QStringLiteral("%1, %2");
    QStringHelper::mVideoAnalysisObjectNameFormat = QStringLiteral("%1, %2");
}

} // namespace OstranaTest
