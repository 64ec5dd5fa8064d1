// The window tests run in a real application object with Qt WebEngine.
#include "Ostrana/OstranaApplication.h"
#include "TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    OstranaTest::PrepareEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OstranaApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(OstranaTest::TempRoot()).removeRecursively();
    return result;
}
