#pragma once

#include "FakeWiredInterface.h"

#include "Sensors/TorvuSensor.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace OstranaTest {

// Sensors built from datasheet text and the fake interfaces they are attached to, held for one test.
// A fixture's TearDown clears both before its own catalogue folder goes.
class SensorFixture : public ::testing::Test
{
protected:
    TorvuSensor& Build(const QString& xml)
    {
        QDomDocument doc;
        doc.setContent(xml);
        QDomElement element = doc.documentElement();
        return Build(element);
    }

    TorvuSensor& Build(QDomElement& element)
    {
        mSensors.push_back(std::make_unique<TorvuSensor>());
        mSensors.back()->BuildFromDatasheet(element);
        return *mSensors.back();
    }

    std::vector<std::unique_ptr<FakeWiredInterface>> mInterfaces;
    std::vector<std::unique_ptr<TorvuSensor>> mSensors;
};

} // namespace OstranaTest
