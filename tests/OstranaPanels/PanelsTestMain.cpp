#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

// The panels need widgets and the web engine a shared OpenGL context.
int main(int argc, char** argv)
{
    OstranaTest::PrepareEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(OstranaTest::TempRoot()).removeRecursively();
    return result;
}
