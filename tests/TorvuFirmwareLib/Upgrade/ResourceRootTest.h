#pragma once

#include "System/ZModuleInstance.h"
#include "Usb/UsbVendorSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A test whose firmware files come from a fresh resource folder in place of
// the installed one. A fixture that sets mVendor before SetUp also runs as
// that maker's vendor id.
class ResourceRootTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (mVendor != 0)
            UsbVendorSettings::SetMakerVendorID(mVendor);
        ASSERT_TRUE(QDir(mRoot.path()).mkpath("Firmware"));
        mPrevious = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(mRoot.path());
    }
    void TearDown() override
    {
        ZModuleInstance::SetCommonResourcePath(mPrevious);
        if (mVendor != 0)
            UsbVendorSettings::SetMakerVendorID(0);
    }
    // A file below the folder, e.g. "Firmware/QZF.hex".
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile file(mRoot.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    int mVendor = 0;
    QTemporaryDir mRoot;
    QString mPrevious;
};
