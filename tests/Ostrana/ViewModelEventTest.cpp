// View-model events raised on the data-engine thread run through the real
// page's EventManager: names with quotes, backslashes and line breaks arrive
// unchanged, numbers that are not finite as the script's own words.
#include "EngineWork.h"
#include "WindowFixture.h"

#include "ViewModels/GraphViewModel.h"
#include "util/DataEngineController.h"
#include "util/EventManager.h"

#include <QSemaphore>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using EngineTest::RunOnEngine;

namespace {

const char* const kGraphID = "{11111111-2222-4333-8444-555555555555}";

} // namespace

class ViewModelPageEventTest : public WindowFixture
{
};

TEST_F(ViewModelPageEventTest, NamesAndNonFiniteNumbersArriveUnchanged)
{
    const QStringList names = {
        QStringLiteral("it's"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("back\\slash"),
        QStringLiteral("two\nlines"),
        QStringLiteral("para") + QChar(0x2028) + QStringLiteral("graph"),
        QStringLiteral("all ' \" \\ \n") + QChar(0x2028),
    };
    const ExperimentUID axis(QStringLiteral("{22222222-2222-4333-8444-555555555555}"));
    ASSERT_TRUE(RunOnEngine([&] {
        GraphViewModel graph{ExperimentUID(QLatin1String(kGraphID))};
        // The window's engine holds no repository until a page starts one:
        // the names go through the view model's raise and the escape its
        // handlers use.
        for (const QString& name : names)
            graph.RaiseEvent(QStringLiteral("MeasurementReplaced"),
                             QStringLiteral("ToMeasurementName:'%1'").arg(EventManager::EscapeJavascriptString(name)));
        GraphViewModel::AxisBoundsChanges changes;
        changes.insert(axis, {axis, std::nan(""), std::numeric_limits<double>::infinity()});
        graph.RaiseAxisBoundsChangedEvent(changes);
    }));

    const int expected = names.size() + 1;
    ASSERT_TRUE(OstranaTest::WaitUntil([&] { return Eval("received.events.length").toInt() == expected; }, 10000))
            << "the page ran " << Eval("received.events.length").toInt() << " of " << expected << " events";
    for (int i = 0; i < names.size(); ++i) {
        const QString event = QStringLiteral("received.events[%1]").arg(i);
        EXPECT_EQ(Eval(event + ".sourceId").toString(), QLatin1String(kGraphID));
        EXPECT_EQ(Eval(event + ".eventName").toString(), QStringLiteral("MeasurementReplaced"));
        EXPECT_EQ(Eval(event + ".args.ToMeasurementName").toString(), names.at(i)) << "name " << i;
    }
    const QString bounds = QStringLiteral("received.events[%1].args.AxisBoundsChangedInfoList[0]").arg(names.size());
    EXPECT_EQ(Eval(QStringLiteral("received.events[%1].eventName").arg(names.size())).toString(),
              QStringLiteral("AxisBoundsChanged"));
    EXPECT_EQ(Eval(bounds + ".AxisID").toString(), axis.toString(QUuid::WithBraces));
    EXPECT_TRUE(Eval(QStringLiteral("Number.isNaN(%1.AxisBoundsMinimum)").arg(bounds)).toBool());
    EXPECT_TRUE(Eval(QStringLiteral("%1.AxisBoundsMaximum === Infinity").arg(bounds)).toBool());
}
