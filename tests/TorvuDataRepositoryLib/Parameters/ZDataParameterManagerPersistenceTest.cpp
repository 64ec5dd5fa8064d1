/*
 * Writes the manager's state to XML, resets the manager and opens the XML again, to check what
 * survives. Most tests start from the same experiment of two trials and three runs, and some cut
 * or edit the document so that it looks like one from before trials or before the parameter list.
 * Saving and opening use the same singleton, so the reset in between is what shows that a value
 * came from the document and not from memory.
 */
#include "ParameterManagerFixture.h"

#include <QDateTime>
#include <QDomDocument>

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

// kMass is added before kNote but sorts after it, which lets the tests tell insertion order from
// key order.
const ExperimentUID kMass(QStringLiteral("{a0000000-0000-0000-0000-000000000001}"));
const ExperimentUID kNote(QStringLiteral("{05000000-0000-0000-0000-000000000001}"));
const ExperimentUID kAngle(QStringLiteral("{70000000-0000-0000-0000-000000000001}"));

class ManagerPersistenceTest : public ParameterManagerTest
{
protected:
    // The repository's element with a "RunParameters" section written by the manager.
    QDomDocument SaveDocument()
    {
        QDomDocument document;
        QDomElement repository = document.createElement(QStringLiteral("DataRepository"));
        document.appendChild(repository);
        QDomElement section = document.createElement(QStringLiteral("RunParameters"));
        // Save fills the element it is given. The element is a handle on a shared node, so
        // appending it to the repository afterwards loses nothing.
        mManager->Save(section);
        repository.appendChild(section);
        return document;
    }

    // Reset, then open the section back (through text, as from a file).
    void ResetAndOpen(const QString& text)
    {
        // Without this, rows left over from BuildExperiment could satisfy the checks.
        mManager->Reset();
        QDomDocument document;
        // A failed ASSERT leaves only this helper; the calling test would go on with a manager
        // that is reset but not filled.
        ASSERT_TRUE(document.setContent(text));
        QDomElement section = document.documentElement().firstChildElement(QStringLiteral("RunParameters"));
        mManager->Open(section);
    }

    // Trial 1 gets runs 1 and 3 and trial 2 gets run 2, so the runs of a trial are not
    // consecutive. The trials come first because each run is given its trial's id.
    void BuildExperiment()
    {
        // Mass, Note, Angle is the order in which the saved list must name them.
        ASSERT_EQ(mManager->AddRunParameter(kMass, QStringLiteral("Mass"), Attribute::UserParameter), 0);
        ASSERT_EQ(mManager->AddRunParameter(kNote, QStringLiteral("Note"), Attribute::UserParameter), 0);
        ASSERT_EQ(mManager->AddTrialParameter(kAngle, QStringLiteral("Angle"), Attribute::UserParameter), 0);
        mTrial1 = AddTrial(1, QStringLiteral("Flat"));
        mTrial2 = AddTrial(2, QStringLiteral("Steep"));
        mRun1 = AddRun(1, mTrial1, QStringLiteral("First"));
        mRun2 = AddRun(2, mTrial2, QStringLiteral("Second"));
        mRun3 = AddRun(3, mTrial1, QStringLiteral("Third"));
        // A double, texts, an integer and a date-time, so that the round trip covers several value
        // types.
        QVariant mass(1.25), note(QStringLiteral("calm")), angle(15), start(QDateTime::fromSecsSinceEpoch(1700000000));
        mManager->SetRunParameterValue(1, kMass, mass);
        mManager->SetRunParameterValue(3, kNote, note);
        mManager->SetTrialParameterValue(2, kAngle, angle);
        // Written by row id because SetRunParameterValue refuses the start time column with code
        // 4.
        mManager->_SetRunParameterValue(mRun1, DataParameter::RunStartTime, start, true, false);
        // A preset belongs to a parameter and a trial, not to a run, so it checks a part of the
        // state that the run rows do not hold.
        QVariant preset(QStringLiteral("2.5"));
        mManager->PresetDataParameterValue(kMass, mTrial2, preset);
    }

    // Random ids, null until BuildExperiment has run; tests compare with these and not with
    // literals.
    ExperimentUID mTrial1, mTrial2, mRun1, mRun2, mRun3;
};

TEST_F(ManagerPersistenceTest, SectionHoldsBothTablesAndTheUserParameterList)
{
    BuildExperiment();
    mManager->DeleteDataParameter(kNote, true);
    const QDomDocument document = SaveDocument();
    const QDomElement section = document.documentElement().firstChildElement();
    QStringList children;
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    // The whole list is compared, so an extra section or another order fails too.
    EXPECT_EQ(children, (QStringList{QStringLiteral("RunParameterGroup"), QStringLiteral("TrialParameterGroup"),
                                     QStringLiteral("DataParameterList")}));
    QStringList listed;
    const QDomElement list = section.firstChildElement(QStringLiteral("DataParameterList"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("DataParameterID")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("DataParameterID")))
        listed << e.attribute(QStringLiteral("ID"));
    // The deleted parameter is not listed.
    EXPECT_EQ(listed, (QStringList{kMass.toString(), kAngle.toString()}));
    // elementsByTagName searches all depths; the two sets found are the rows of the two trials.
    EXPECT_EQ(section.firstChildElement(QStringLiteral("TrialParameterGroup"))
                  .elementsByTagName(QStringLiteral("DataParameterSet"))
                  .count(),
              2);
}

// Both saves come from one unchanged manager, so a difference would mean that saving alters the
// state or that the output order is not fixed.
TEST_F(ManagerPersistenceTest, SavingTwiceGivesTheSameDocument)
{
    BuildExperiment();
    EXPECT_EQ(SaveDocument().toString(), SaveDocument().toString());
}

TEST_F(ManagerPersistenceTest, ReopenedExperimentHasItsRowsColumnsOrderAndTrials)
{
    BuildExperiment();
    QList<ExperimentUID> listBefore;
    mManager->GetDataParameterList(DataGroup::None, listBefore);
    const QString text = SaveDocument().toString();

    // Subscribed before the reset, so it hears both the reset and the opening.
    ParameterEventRecorder recorder;
    recorder.ListenToAll(*mManager);
    ResetAndOpen(text);
    recorder.mGroups.clear(); // the reset announces the system columns
    // mGroups was cleared after both steps, so this shows that neither raised a value, name or row
    // event; it says nothing about added parameters.
    EXPECT_EQ(recorder.Total(), 0);

    QList<ExperimentUID> listAfter;
    mManager->GetDataParameterList(DataGroup::None, listAfter);
    EXPECT_EQ(listAfter, listBefore);
    EXPECT_EQ(mManager->GetListOfRunParameterIDs(), (QVector<unsigned int>{1, 2, 3}));
    EXPECT_EQ(mManager->GetListOfTrialNumbers(), (QVector<unsigned int>{1, 2}));
    EXPECT_EQ(mManager->GetUniqueRunGroupID(2), mRun2);
    EXPECT_EQ(mManager->GetTrialID(2), mTrial2);
    EXPECT_EQ(mManager->GetCorrespondingRunNumbersForTrialNumber(1), (QVector<unsigned int>{1, 3}));
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(2), 2u);

    EXPECT_EQ(RunValue(1, kMass), QVariant(1.25));
    EXPECT_EQ(RunValue(3, kNote), QVariant(QStringLiteral("calm")));
    EXPECT_EQ(RunValue(2, DataParameter::RunName), QVariant(QStringLiteral("Second")));
    // Converted before comparing, so the check is about the moment in time and not the type in
    // which it is returned.
    EXPECT_EQ(RunValue(1, DataParameter::RunStartTime).toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
    QVariant out;
    ASSERT_EQ(mManager->GetTrialParameterValue(out, 2, kAngle), 0);
    EXPECT_EQ(out, QVariant(15));
    ASSERT_EQ(mManager->GetTrialParameterValue(out, 1, DataParameter::TrialName), 0);
    EXPECT_EQ(out, QVariant(QStringLiteral("Flat")));
    ASSERT_EQ(mManager->RetrieveDataParameterValue(kMass, mTrial2, out), 0);
    EXPECT_EQ(out, QVariant(QStringLiteral("2.5")));

    DataGroup::Enum group;
    QString name;
    Attribute::Enum attributes;
    ASSERT_EQ(mManager->GetDataParameterInfo(kAngle, group, name, attributes), 0);
    EXPECT_EQ(group, DataGroup::Trial);
    EXPECT_EQ(name, QStringLiteral("Angle"));
    EXPECT_EQ(attributes, Attribute::UserParameter);
    // A second save of the reopened experiment is the first one again.
    EXPECT_EQ(SaveDocument().toString(), text);
}

TEST_F(ManagerPersistenceTest, DeletedParameterIsGoneAfterReopening)
{
    BuildExperiment();
    mManager->DeleteDataParameter(kNote, true);
    ResetAndOpen(SaveDocument().toString());
    EXPECT_FALSE(mManager->IsDataParameterPresent(kNote));
    // Recovery works only within a session: the deleted parameter was not written, so after
    // opening it is as unknown as one that was not added.
    EXPECT_EQ(mManager->RecoverDataParameter(kNote), 6);
    QList<ExperimentUID> ids;
    mManager->GetDataParameterList(DataGroup::Run, ids);
    EXPECT_FALSE(ids.contains(kNote));
}

TEST_F(ManagerPersistenceTest, DocumentFromBeforeTrialsPutsEveryRunInTheFirstTrial)
{
    BuildExperiment();
    QDomDocument document = SaveDocument();
    QDomElement section = document.documentElement().firstChildElement();
    // The run rows still carry the ids of their old trials, which no longer exist anywhere in the
    // document.
    section.removeChild(section.firstChildElement(QStringLiteral("TrialParameterGroup")));
    const QString text = document.toString();

    // Into a manager without trials: no trial, no comment.
    ResetAndOpen(text);
    // Starts out valid, so the isValid check below shows that the call replaced it.
    QVariant out(1);
    ASSERT_EQ(mManager->_GetRunParameterValue(out, mRun1, DataParameter::TrialID), 0);
    EXPECT_FALSE(out.isValid());
    ASSERT_EQ(mManager->_GetRunParameterValue(out, mRun3, DataParameter::RunComment), 0);
    EXPECT_FALSE(out.isValid());
    // 0 is the answer for a run without a trial.
    EXPECT_EQ(mManager->GetCorrespondingTrialNumberForRunNumber(1), 0u);

    // Into a manager that has a trial: every run joins it.
    mManager->Reset();
    // This trial has a new random id that the document does not contain, so finding it in a run
    // shows that the stored trial id was replaced. ResetAndOpen cannot be used here, as its reset
    // would remove the trial.
    const ExperimentUID trial = AddTrial(1);
    QDomDocument reread;
    ASSERT_TRUE(reread.setContent(text));
    QDomElement readSection = reread.documentElement().firstChildElement();
    mManager->Open(readSection);
    ASSERT_EQ(mManager->_GetRunParameterValue(out, mRun2, DataParameter::TrialID), 0);
    EXPECT_EQ(out, QVariant(QUuid(trial)));
    // Run 2 was in another trial before and now joins the other two.
    EXPECT_EQ(mManager->GetCorrespondingRunNumbersForTrialNumber(1), (QVector<unsigned int>{1, 2, 3}));
}

TEST_F(ManagerPersistenceTest, DocumentFromBeforeTheListTakesUserParametersInKeyOrder)
{
    BuildExperiment();
    QDomDocument document = SaveDocument();
    QDomElement section = document.documentElement().firstChildElement();
    section.removeChild(section.firstChildElement(QStringLiteral("DataParameterList")));
    // Older documents did not mark the number columns read-only and numeric.
    for (const QString& tag : {QStringLiteral("RunParameterDefinition"), QStringLiteral("DataParameterDefinition")}) {
        // The node list is live, but the loop changes only attributes, so the count and the
        // indexes hold.
        const QDomNodeList definitions = section.elementsByTagName(tag);
        for (int i = 0; i < definitions.count(); ++i) {
            QDomElement d = definitions.at(i).toElement();
            // Run and trial definitions name their id attribute differently.
            const QString id = d.attribute(tag == QStringLiteral("RunParameterDefinition")
                                               ? QStringLiteral("RunParameterID")
                                               : QStringLiteral("DataParameterID"));
            // The run number column drops to 0 and the trial number column to 256 (0x100). Opening
            // must bring both back to 0x500, that is 0x100 and 0x400 together.
            if (id == DataParameter::RunNumber.toString())
                d.setAttribute(QStringLiteral("RunParameterAttributes"), QStringLiteral("0"));
            if (id == DataParameter::TrialNumber.toString())
                d.setAttribute(QStringLiteral("DataParameterAttributes"), QStringLiteral("256"));
        }
    }
    ResetAndOpen(document.toString());

    const QList<ExperimentUID>& list = mManager->GetDataParameterIDList();
    // Run user parameters by id (kNote sorts before kMass), then the trial's.
    EXPECT_EQ(list.mid(10), (QList<ExperimentUID>{kNote, kMass, kAngle}));
    Attribute::Enum attributes;
    mManager->GetDataParameterAttributes(DataParameter::RunNumber, attributes);
    EXPECT_EQ(quint32(attributes), 0x500u);
    mManager->GetDataParameterAttributes(DataParameter::TrialNumber, attributes);
    EXPECT_EQ(quint32(attributes), 0x500u);
}

TEST_F(ManagerPersistenceTest, MissingSectionLeavesAResetManagerAsItIs)
{
    mManager->Reset();
    // A null element is what firstChildElement returns when a document has no such section.
    QDomElement none;
    mManager->Open(none);
    QList<ExperimentUID> ids;
    ASSERT_EQ(mManager->GetDataParameterList(DataGroup::None, ids), 0);
    EXPECT_EQ(ids.size(), 10);
    EXPECT_EQ(mManager->GetNumberOfParameterSets(), 0u);
}

TEST_F(ManagerPersistenceTest, ListEntryWithoutAnIdIsNeverReported)
{
    BuildExperiment();
    QDomDocument document = SaveDocument();
    QDomElement list = document.documentElement().firstChildElement().firstChildElement(QStringLiteral("DataParameterList"));
    // Reading an absent attribute gives an empty string, so this entry has no usable id.
    list.appendChild(document.createElement(QStringLiteral("DataParameterID")));
    ResetAndOpen(document.toString());
    QList<ExperimentUID> ids;
    mManager->GetDataParameterList(DataGroup::None, ids);
    EXPECT_FALSE(ids.contains(ExperimentUID()));
    // Ten system parameters and the three of BuildExperiment; the broken entry adds nothing to the
    // count.
    EXPECT_EQ(ids.size(), 13);
}

} // namespace
