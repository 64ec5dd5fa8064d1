/*
 * Prepares a repository with trials, runs and two parameters of known values, for tests of the
 * measurements that refer to those parameters. SetUp works in a fixed order: trials come before
 * the runs placed in them, and runs and parameters before the values set for them. Measure then
 * has the repository build a measurement over a parameter, and other helpers save the repository
 * to XML or turn sets and reads into lists of texts to compare.
 */
#pragma once

#include "ReferencePoints.h"

#include "Repository/RunControlFixture.h"

#include "DataSets/ZDataSegment.h"
#include "Sources/ZDataParameterMeasurement.h"
#include "Storage/ZBaseReferenceCache.h"

#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

// The repository with trials 1 (runs 4 and 5), 2 (no run) and 3 (run 6), a
// run parameter "Mass" and a trial parameter "Angle", each with values.
class ParameterMeasurementTest : public RunControlTest
{
protected:
    using Group = ZData::DataParameter::DataGroup;
    using Attribute = ZData::DataParameter::Attribute;

    void SetUp() override
    {
        RunControlTest::SetUp();
        // The trial number is also the index, so mTrials has four places and the one at 0 is not
        // filled.
        for (unsigned int trial = 1; trial <= 3; ++trial)
            mTrials[trial] = mRepository->AddTrial(trial, QString("Trial %1").arg(trial));
        // The run numbers 4 to 6 share none with the trials 1 to 3, so a mix-up of the two shows
        // in a test.
        Run(4, 1);
        Run(5, 1);
        Run(6, 3);
        mMass = NewID();
        EXPECT_EQ(Parameters()->AddRunParameter(mMass, "Mass", Attribute::UserParameter), 0);
        mAngle = NewID();
        EXPECT_EQ(Parameters()->AddTrialParameter(mAngle, "Angle", Attribute::UserParameter), 0);
        SetRun(4, mMass, "1.5");
        SetRun(5, mMass, "2.5");
        SetRun(6, mMass, "3.5");
        SetTrial(1, mAngle, "10");
        SetTrial(2, mAngle, "20");
        SetTrial(3, mAngle, "30");
    }

    void Run(unsigned int number, unsigned int trial)
    {
        // CreateRun is given no trial, so the right one has to be made current first.
        mRepository->SetCurrentTrial(trial);
        mRepository->CreateRun(Group::Run, number, QString("Run %1").arg(number));
    }
    static void SetRun(unsigned int run, const ExperimentUID& parameter, const QVariant& value)
    {
        // The call works on a local copy, so the caller's value cannot be changed by it.
        QVariant copy = value;
        EXPECT_EQ(Parameters()->SetRunParameterValue(run, parameter, copy), 0);
    }
    static void SetTrial(unsigned int trial, const ExperimentUID& parameter, const QVariant& value)
    {
        QVariant copy = value;
        EXPECT_EQ(Parameters()->SetTrialParameterValue(trial, parameter, copy), 0);
    }
    // The repository's measurement of a parameter.
    ZDataParameterMeasurement* Measure(const ExperimentUID& parameter)
    {
        const ZDataToken token = mRepository->AddParameterReferenceMeasurement(parameter);
        // The cast gives null for a source of another type, so a test should check the result
        // before using it.
        return dynamic_cast<ZDataParameterMeasurement*>(mRepository->FindDataSource(token.GetDataSourceID()));
    }
    // Saves the repository into a new "DataRepository" element of the document; the kinds of the saved sources.
    QStringList SaveRepository(QDomDocument& document, QDomElement& section)
    {
        section = document.createElement("DataRepository");
        // The element becomes the document's root, so the document passed in should be empty. The
        // caller gets the same element back through section.
        document.appendChild(section);
        mRepository->Save(section);
        QStringList kinds;
        // Looks only at direct children named DataSource and skips other elements, so the kinds
        // come out in the order in which the sources were saved.
        for (QDomElement child = section.firstChildElement("DataSource"); !child.isNull();
             child = child.nextSiblingElement("DataSource"))
            kinds << child.attribute("DataMeasSourceType");
        return kinds;
    }
    static ExperimentUID RunID(unsigned int run) { return Parameters()->GetUniqueRunGroupID(run); }
    static ExperimentUID TrialID(unsigned int trial) { return Parameters()->GetTrialID(trial); }

    static QStringList Points(ZDataSet* set) { return ReferencePoints(set); }
    // The values a read gives, as text.
    static QStringList Values(ZData::IDataRead* read)
    {
        QStringList values;
        // The pointer is tested before the size is asked for, so a null read gives an empty list.
        for (unsigned int i = 0; read && i < read->GetDataSize(); ++i) {
            ZStringValue value;
            read->GetDataAtIndex(i, value);
            values << value.GetText();
        }
        return values;
    }

    ExperimentUID mTrials[4];
    ExperimentUID mMass;
    ExperimentUID mAngle;
};
