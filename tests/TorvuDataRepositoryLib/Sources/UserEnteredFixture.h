/*
 * Lets tests type texts into data sets and read them back for comparison. AddRun prepares the
 * parameters of a run under a new identifier, Type appends to a set and Texts lists what the set
 * then holds.
 */
#pragma once

#include "Repository/RepositoryFixture.h"
#include "Storage/StagingFolder.h"

#include "DataSets/ZDataSet.h"
#include "Identifiers/ZExperimentUIDManager.h"
#include "Parameters/ZDataParameterManager.h"
#include "Values/ZStringValue.h"

#include <QStringList>

// A started repository over a fresh staging folder, with helpers to make run
// rows and to type values into sets.
class UserEnteredTest : public RepositoryTest
{
protected:
    static ExperimentUID NewID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }

    ExperimentUID AddRun(unsigned int number)
    {
        const ExperimentUID id = NewID();
        mRepository->PrepareNewRunParameters(id, number, QString());
        return id;
    }
    static ZDataParameterManager* Parameters() { return ZDataParameterManager::Instance(); }

    // Appends each text at the next row index.
    static void Type(ZData::IDataEdit* edit, const QStringList& texts)
    {
        // A failed ASSERT leaves only this helper: the test is marked as failed but its body goes
        // on.
        ASSERT_NE(edit, nullptr);
        for (const QString& text : texts) {
            // The row is the set's present size, so a later call carries on where the last one
            // ended: with two values present, the next text gets row 2. The cast is unchecked and
            // needs edit to be a ZDataSet.
            const unsigned int row = static_cast<ZDataSet*>(edit)->GetDataSize();
            ASSERT_EQ(edit->AppendDataValue(ZDataValue(double(row)), ZStringValue(text)), ZData::DataError::NoError);
        }
    }
    static QStringList Texts(ZDataSet* set)
    {
        QStringList texts;
        if (!set)
            return texts;
        for (unsigned int i = 0; i < set->GetDataSize(); ++i) {
            ZStringValue value;
            set->GetDataAtIndex(i, value);
            texts << value.GetText();
        }
        return texts;
    }

    StagingFolder mStaging;
};
