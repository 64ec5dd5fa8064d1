#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "TestEnvironment.h"

// Every suite gets a QCoreApplication so that tests can run an event loop.
int main(int argc, char** argv)
{
    OstranaTest::PrepareEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(OstranaTest::TempRoot()).removeRecursively();
    return result;
}
