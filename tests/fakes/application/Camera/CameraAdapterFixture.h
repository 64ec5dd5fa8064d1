#pragma once

#include "Camera/CameraAdapter.h"
#include "Camera/FakeCameraDriver.h"

#include <gtest/gtest.h>

namespace OstranaTest {

// The camera adapter on a fake driver with one camera for the test's length.
class CameraAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override { CameraAdapter::getInstance()->setDriver(&mDriver); }
    void TearDown() override { CameraAdapter::getInstance()->setDriver(nullptr); }

    FakeCameraDriver mDriver{{"A"}};
};

} // namespace OstranaTest
