#!/usr/bin/env python3
"""The floor check on small source trees: what it lets through and what it reports."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TOP = """set(OSTRANA_LIBRARIES
    TorvuBaseLib
    TorvuDataCommonLib
    TorvuDataRepositoryLib
)
"""

# A base header, a data-common header and a repository header, each library's
# DEPENDS naming exactly what it includes.
BASE_TREE = {
    "CMakeLists.txt": TOP,
    "TorvuLibs/_TorvuBaseLib/CMakeLists.txt": "ostrana_add_library(TorvuBaseLib DEPENDS Qt5::Core)\n",
    "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.h": "#pragma once\n#include <QString>\n",
    "TorvuLibs/_TorvuDataCommonLib/CMakeLists.txt":
        "ostrana_add_library(TorvuDataCommonLib DEPENDS TorvuBaseLib)\n",
    "TorvuLibs/_TorvuDataCommonLib/CrossPlatform/Values/ZDataValue.h": '#include "Events/ZEvent.h"\n',
    "TorvuLibs/_TorvuDataRepositoryLib/CMakeLists.txt":
        "ostrana_add_library(TorvuDataRepositoryLib DEPENDS TorvuDataCommonLib\n    TorvuBaseLib)\n",
    "TorvuLibs/_TorvuDataRepositoryLib/CrossPlatform/Sources/IDataSource.h":
        '#include "Values/ZDataValue.h"\n#include "Events/ZEvent.h"\n',
}

CASES = [
    # (what, files changed or added over BASE_TREE, expected fault texts; none: passes)
    ("includes downward only", {}, []),
    ("an upward include", {
        "TorvuLibs/_TorvuDataCommonLib/CrossPlatform/Values/ZStringValue.cpp":
            '#include "Values/ZDataValue.h"\n\n  #  include "Sources/IDataSource.h"\n',
    }, ["TorvuLibs/_TorvuDataCommonLib/CrossPlatform/Values/ZStringValue.cpp:3:",
        "TorvuDataRepositoryLib (repository) includes upward from TorvuDataCommonLib (data-common)",
        "TorvuDataCommonLib includes from TorvuDataRepositoryLib, missing in its DEPENDS"]),
    ("an upward include from the platform folder", {
        "TorvuLibs/_TorvuBaseLib/Linux/Locale/ZLocale.cpp": "#include <Values/ZDataValue.h>\n",
    }, ["TorvuLibs/_TorvuBaseLib/Linux/Locale/ZLocale.cpp:1:",
        "TorvuDataCommonLib (data-common) includes upward from TorvuBaseLib (base)"]),
    ("a header beside the including file comes first", {
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/Values/ZDataValue.h": "#pragma once\n",
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.cpp": '#include "Values/ZDataValue.h"\n',
    }, []),
    ("an angle include does not look beside", {
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/Values/ZDataValue.h": "#pragma once\n",
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.cpp": "#include <Values/ZDataValue.h>\n",
    }, ["TorvuDataCommonLib (data-common) includes upward from TorvuBaseLib (base)"]),
    ("outside headers are not ours", {
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.cpp": '#include <QtCore>\n#include "CalcGrammar.hpp"\n',
    }, []),
    ("one header path in two libraries", {
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Values/ZDataValue.h": "#pragma once\n",
    }, ["Values/ZDataValue.h\"  <- held by TorvuBaseLib and TorvuDataCommonLib"]),
    ("DEPENDS naming a library above", {
        "TorvuLibs/_TorvuDataCommonLib/CMakeLists.txt":
            "# the repository\nostrana_add_library(TorvuDataCommonLib DEPENDS TorvuBaseLib TorvuDataRepositoryLib)\n",
    }, ["TorvuLibs/_TorvuDataCommonLib/CMakeLists.txt:2: TorvuDataCommonLib DEPENDS on TorvuDataRepositoryLib, "
        "which is above it",
        "TorvuDataCommonLib names TorvuDataRepositoryLib in DEPENDS but includes nothing from it"]),
    ("DEPENDS missing an included library", {
        "TorvuLibs/_TorvuDataRepositoryLib/CMakeLists.txt":
            "ostrana_add_library(TorvuDataRepositoryLib DEPENDS TorvuDataCommonLib)\n",
    }, ["TorvuLibs/_TorvuDataRepositoryLib/CMakeLists.txt:1: TorvuDataRepositoryLib includes from TorvuBaseLib, "
        "missing in its DEPENDS"]),
    ("libraries listed out of floor order", {
        "CMakeLists.txt": "set(OSTRANA_LIBRARIES TorvuDataCommonLib TorvuBaseLib TorvuDataRepositoryLib)\n",
    }, ["OSTRANA_LIBRARIES is not listed floor by floor"]),
    ("a library on no floor", {
        "TorvuLibs/_TorvuGadgetLib/CrossPlatform/Gadget.h": "#pragma once\n",
    }, ["library TorvuGadgetLib is on no floor"]),
    ("the shell includes the application, the application the platform", {
        "Common/libostra/CrossPlatform/request/ThreadDispatcher.h":
            '#include "Sources/IDataSource.h"\n#include "Threads/PlatformThread.h"\n',
        "App/OstranaPlatform/Threads/PlatformThread.h": "#pragma once\n",
        "App/Ostrana/MainWindow.h": '#include "request/ThreadDispatcher.h"\n#include "Threads/PlatformThread.h"\n',
    }, []),
    ("the application includes the shell", {
        "Common/libostra/CrossPlatform/request/ThreadDispatcher.h": '#include "MainWindow.h"\n',
        "App/Ostrana/MainWindow.h": "#pragma once\n",
    }, ["Common/libostra/CrossPlatform/request/ThreadDispatcher.h:1:",
        "Ostrana (shell) includes upward from ostra (application)"]),
    ("the platform includes the application", {
        "Common/libostra/CrossPlatform/request/ThreadDispatcher.h": "#pragma once\n",
        "App/OstranaPlatform/Threads/PlatformThread.cpp": '#include "request/ThreadDispatcher.h"\n',
    }, ["App/OstranaPlatform/Threads/PlatformThread.cpp:1:",
        "ostra (application) includes upward from OstranaPlatform (platform)"]),
    ("a library includes the application", {
        "Common/libostra/CrossPlatform/request/ThreadDispatcher.h": "#pragma once\n",
        "TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.cpp": '#include "request/ThreadDispatcher.h"\n',
    }, ["TorvuLibs/_TorvuBaseLib/CrossPlatform/Events/ZEvent.cpp:1:",
        "ostra (application) includes upward from TorvuBaseLib (base)"]),
]

# Over BASE_TREE: the application layer's floors, each file including only
# below or beside it, a handler whose sources include its header, and the
# router.
APP = "Common/libostra/CrossPlatform/"
ENTRY = "    static void handle(PageRequestPtr request, HandlerCallbackFunction completion);\n"
APP_TREE = {
    APP + "request/JSONText.h": '#include "Events/ZEvent.h"\n',
    APP + "request/EventManager.h": '#include "request/JSONText.h"\n',
    APP + "request/ThreadDispatcher.cpp": '#include "request/JSONText.h"\n',
    APP + "support/FileManager.h": '#include "request/JSONText.h"\n',
    APP + "catalogue/HardwareNames.h": '#include "support/FileManager.h"\n',
    APP + "camera/CameraManager.h": '#include "support/FileManager.h"\n#include "catalogue/HardwareNames.h"\n',
    APP + "engine/EngineThread.h": '#include "request/JSONText.h"\n',
    APP + "engine/DataEngineHelper.h": '#include "catalogue/HardwareNames.h"\n#include "camera/CameraManager.h"\n',
    APP + "hardware/TorvuLibShim.h": '#include "camera/CameraManager.h"\n#include "engine/DataEngineHelper.h"\n',
    APP + "hardware/TorvuLibShimEvents.cpp": '#include "hardware/TorvuLibShim.h"\n#include "request/EventManager.h"\n',
    APP + "viewmodels/ViewModelBase.h": '#include "request/JSONText.h"\n',
    APP + "viewmodels/SensorToolViewModel.cpp":
        '#include "viewmodels/ViewModelBase.h"\n#include "hardware/TorvuLibShim.h"\n#include "engine/EngineThread.h"\n',
    APP + "blockcoding/SenseAndControlViewModel.h": '#include "viewmodels/ViewModelBase.h"\n',
    APP + "viewmodels/ViewModelHandler.h": "class ViewModelHandler\n{\n" + ENTRY + "};\n",
    APP + "viewmodels/ViewModelHandler.cpp":
        '#include "viewmodels/ViewModelHandler.h"\n#include "blockcoding/SenseAndControlViewModel.h"\n',
    APP + "lifecycle/DataEngineController.h": '#include "engine/EngineThread.h"\n',
    APP + "lifecycle/DataEngineController.cpp":
        '#include "lifecycle/DataEngineController.h"\n#include "viewmodels/ViewModelHandler.h"\n'
        '#include "hardware/TorvuLibShim.h"\n',
    APP + "workbook/WorkbookManager.h": '#include "hardware/TorvuLibShim.h"\n#include "lifecycle/DataEngineController.h"\n',
    APP + "workbook/WorkbookManager.cpp": '#include "workbook/WorkbookManager.h"\n',
    APP + "import/OTKPublishing.h": '#include "workbook/WorkbookManager.h"\n',
    APP + "hardware/SensorHandler.h": '#include "request/JSONText.h"\nclass SensorHandler\n{\n' + ENTRY + "};\n",
    APP + "hardware/SensorHandlerSettings.cpp":
        '#include "hardware/SensorHandler.h"\n#include "import/OTKPublishing.h"\n',
    APP + "router/RequestRouter.cpp":
        '#include "request/ThreadDispatcher.h"\n#include "hardware/SensorHandler.h"\n'
        '#include "lifecycle/DataEngineController.h"\n#include "viewmodels/ViewModelHandler.h"\n',
}

APP_CASES = [
    ("the application's folders include downward or beside", {}, []),
    ("an include that runs up inside the application", {
        APP + "support/FileManager.cpp": '#include "support/FileManager.h"\n#include "workbook/WorkbookManager.h"\n',
    }, ["Common/libostra/CrossPlatform/support/FileManager.cpp:2:",
        "workbook/WorkbookManager.h (workbook) is above support/FileManager.cpp (support) in the application"]),
    ("a model includes a handler", {
        APP + "hardware/TorvuLibShimSamples.cpp": '#include "hardware/SensorHandler.h"\n',
    }, ["Common/libostra/CrossPlatform/hardware/TorvuLibShimSamples.cpp:1:",
        "the handler hardware/SensorHandler; only router/RequestRouter.cpp includes handlers"]),
    ("a handler includes another handler", {
        APP + "workbook/WorkbookHandler.h": "class WorkbookHandler\n{\n" + ENTRY + "};\n",
        APP + "workbook/WorkbookHandlerPages.cpp":
            '#include "workbook/WorkbookHandler.h"\n#include "hardware/SensorHandler.h"\n',
    }, ["Common/libostra/CrossPlatform/workbook/WorkbookHandlerPages.cpp:2:", "the handler hardware/SensorHandler"]),
    ("the dispatcher includes a handler", {
        APP + "request/ThreadDispatcher.cpp": '#include "hardware/SensorHandler.h"\n',
    }, ["Common/libostra/CrossPlatform/request/ThreadDispatcher.cpp:1:", "the handler hardware/SensorHandler"]),
    ("the router in the bottom folder", {
        APP + "request/RequestRouter.cpp": '#include "hardware/SensorHandler.h"\n#include "lifecycle/DataEngineController.h"\n',
    }, ["Common/libostra/CrossPlatform/request/RequestRouter.cpp:1:", "the handler hardware/SensorHandler",
        "Common/libostra/CrossPlatform/request/RequestRouter.cpp:2:",
        "lifecycle/DataEngineController.h (lifecycle) is above request/RequestRouter.cpp (request)"]),
    ("a handler's header named like a model's is found by its entry", {
        APP + "engine/DataEngineHelper.h": "class DataEngineHelper\n{\n" + ENTRY + "};\n",
    }, ["Common/libostra/CrossPlatform/hardware/TorvuLibShim.h:2:", "the handler engine/DataEngineHelper"]),
    ("the bottom folder includes the shim through a quoted path beside it", {
        APP + "request/JSONText.cpp": '#include "../hardware/TorvuLibShim.h"\n',
    }, ["Common/libostra/CrossPlatform/request/JSONText.cpp:1:", "(hardware) is above request/JSONText.cpp (request)"]),
] + [
    # One include per floor of the application from the floor right below it.
    ("an include runs up into the %s" % floor, {APP + below: '#include "%s"\n' % above},
     ["%s%s:1:" % (APP, below), "%s (%s) is above %s" % (above, floor, below)])
    for floor, below, above in [
        ("catalogue", "support/FileManager.cpp", "catalogue/HardwareNames.h"),
        ("services", "catalogue/HardwareNames.cpp", "camera/CameraManager.h"),
        ("engine", "camera/CameraManager.cpp", "engine/EngineThread.h"),
        ("hardware", "engine/DataEngineHelper.cpp", "hardware/TorvuLibShim.h"),
        ("viewmodels", "hardware/TorvuLibShimOutputs.cpp", "viewmodels/ViewModelBase.h"),
        ("blockcoding", "viewmodels/GraphViewModel.cpp", "blockcoding/SenseAndControlViewModel.h"),
        # The registry stands apart from the view models' folder.
        ("registry", "viewmodels/BarGraphViewModel.cpp", "viewmodels/ViewModelHandler.h"),
        ("registry", "blockcoding/SenseAndControlViewModelRequests.cpp", "viewmodels/ViewModelHandler.h"),
        ("lifecycle", "viewmodels/ViewModelHandler.cpp", "lifecycle/DataEngineController.h"),
        ("lifecycle", "viewmodels/DigitsMeterViewModel.cpp", "lifecycle/DataEngineController.h"),
        ("workbook", "lifecycle/DataEngineController.cpp", "workbook/WorkbookManager.h"),
    ]
] + [
    ("a registry's source named after it stands with it", {
        APP + "viewmodels/ViewModelHandlerOpen.cpp": '#include "blockcoding/SenseAndControlViewModel.h"\n',
    }, []),
    ("a file in a folder on no floor", {
        APP + "util/Hex.h": "#pragma once\n",
        APP + "Loose.cpp": "int loose;\n",
    }, ["Common/libostra/CrossPlatform/util/Hex.h: a file of the application in a folder on no floor",
        "Common/libostra/CrossPlatform/Loose.cpp: a file of the application in a folder on no floor"]),
]

# Over BASE_TREE: a fake per fakes library and tests of the base and the
# repository that use the fakes of their floors.
FAKES_TREE = {
    "tests/fakes/device/FakeEvent.h": '#include "Events/ZEvent.h"\n',
    "tests/fakes/device/FakeEvent.cpp": '#include "FakeEvent.h"\n',
    "tests/fakes/repository/FakeSource.h": '#include "Sources/IDataSource.h"\n#include "FakeEvent.h"\n',
    "tests/fakes/application/FakeWindow.h": '#include "FakeSource.h"\n#include <QWidget>\n',
    "tests/TorvuBaseLib/Events/ZEventTest.cpp": '#include "FakeEvent.h"\n#include "Events/ZEvent.h"\n',
    "tests/TorvuDataRepositoryLib/Sources/IDataSourceTest.cpp": '#include "FakeSource.h"\n#include "FakeEvent.h"\n',
    "tests/ostra/WindowTest.cpp": '#include "FakeWindow.h"\n#include "FakeEvent.h"\n',
    "tests/fuzz/EventFuzzer.cpp": '#include "FakeWindow.h"\n',
}

FAKES_CASES = [
    ("tests use the fakes of their floors and below", {}, []),
    ("a lower test includes an upper fake", {
        "tests/TorvuDataCommonLib/Values/ZDataValueTest.cpp": '#include "FakeEvent.h"\n\n#include "FakeSource.h"\n',
    }, ["tests/TorvuDataCommonLib/Values/ZDataValueTest.cpp:3: #include \"FakeSource.h\"  <- a fake of the "
        "repository fakes (up to experiment-file); this file may use the device fakes"]),
    ("a relative path into an upper fake", {
        "tests/TorvuBaseLib/Events/ZTimerTest.cpp": '#include "../../fakes/application/FakeWindow.h"\n',
    }, ["tests/TorvuBaseLib/Events/ZTimerTest.cpp:1:", "a fake of the application fakes"]),
    ("a lower fake includes an upper fake", {
        "tests/fakes/device/FakeTimer.h": '#include "FakeWindow.h"\n',
    }, ["tests/fakes/device/FakeTimer.h:1:", "a fake of the application fakes (up to shell); "
        "this file may use the device fakes"]),
    ("a fake includes a product header above its floors", {
        "tests/fakes/device/FakeValue.h": '#include "Values/ZDataValue.h"\n#include "Sources/IDataSource.h"\n',
    }, ["tests/fakes/device/FakeValue.h:2:", "TorvuDataRepositoryLib (repository) is above the device fakes "
        "(up to interface)"]),
    ("a fake outside the fakes libraries' folders", {
        "tests/fakes/FakeLoose.h": "#pragma once\n",
    }, ["tests/fakes/FakeLoose.h: a fake outside the fakes libraries' folders"]),
    ("one fake name in two fakes libraries", {
        "tests/fakes/application/FakeEvent.h": "#pragma once\n",
    }, ["tests/ostra/WindowTest.cpp:2:", "held by the fakes of device and application"]),
    ("the shared test main uses no fakes", {
        "tests/common/TestMain.cpp": '#include "FakeEvent.h"\n',
    }, ["tests/common/TestMain.cpp:1:", "this file may use no fakes"]),
    ("a suite's own header of a fake's name comes first", {
        "tests/TorvuBaseLib/Events/FakeSource.h": "#pragma once\n",
        "tests/TorvuBaseLib/Events/ZTimerTest.cpp": '#include "FakeSource.h"\n',
        "tests/TorvuBaseLib/FakeWindow.h": "#pragma once\n",
        "tests/TorvuBaseLib/Events/ZClockTest.cpp": '#include "FakeWindow.h"\n',
    }, []),
]


def write_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for what, tree, changes, expected in [(what, {}, changes, expected) for what, changes, expected in CASES] + [
                (what, APP_TREE, changes, expected) for what, changes, expected in APP_CASES] + [
                (what, FAKES_TREE, changes, expected) for what, changes, expected in FAKES_CASES]:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                files = dict(BASE_TREE)
                files.update(tree)
                files.update(changes)
                write_tree(root, files)
                faults = check_layers.check(root)
                if not expected:
                    self.assertEqual(faults, [])
                for text in expected:
                    self.assertTrue(any(text in fault for fault in faults), "%r not in %r" % (text, faults))

    def test_exit_status_and_printed_lines(self):
        for changes, status in (({}, 0), (CASES[1][1], 1)):
            with tempfile.TemporaryDirectory() as root:
                files = dict(BASE_TREE)
                files.update(changes)
                write_tree(root, files)
                self.assertEqual(check_layers.main(["check_layers.py", root]), status)


if __name__ == "__main__":
    unittest.main()
