// The "RunParameters" section of the experiment document, written and read by
// ZDataParameterManager, with the upgrade of documents written before trials
// and before the parameter list existed.

#include "Parameters/ZDataParameterManager.h"

#include "Parameters/ZParameterGroup.h"

#include <QDomDocument>
#include <QDomElement>

using namespace ZData;
using Attribute = ZData::DataParameter::Attribute;

namespace {
// These names are part of the stored document format. Changing one makes Open miss the matching
// section in documents already saved.
const QString kRunParameterGroup = QStringLiteral("RunParameterGroup");
const QString kTrialParameterGroup = QStringLiteral("TrialParameterGroup");
const QString kDataParameterList = QStringLiteral("DataParameterList");
const QString kDataParameterID = QStringLiteral("DataParameterID");
const QString kID = QStringLiteral("ID");
}

void ZDataParameterManager::Save(QDomElement& section)
{
    QDomDocument document = section.ownerDocument();
    if (mRunParameters) {
        QDomElement runs = document.createElement(kRunParameterGroup);
        mRunParameters->Save(runs);
        section.appendChild(runs);
    }
    if (mTrialParameters) {
        QDomElement trials = document.createElement(kTrialParameterGroup);
        mTrialParameters->SaveTrialParameters(trials);
        section.appendChild(trials);
    }
    // Without either table there are no parameters to list.
    if (!mRunParameters && !mTrialParameters)
        return;

    QDomElement list = document.createElement(kDataParameterList);
    // The system IDs occupy the first mSystemIDCount places and are not written. With 3 system IDs
    // in a list of 5, only the entries at index 3 and 4 are considered.
    for (int i = mSystemIDCount; i < mDataParameterIDs.size(); ++i) {
        const ExperimentUID& id = mDataParameterIDs.at(i);
        // The list can hold IDs of parameters that are not present at the moment; these are left
        // out of the document.
        if (!IsDataParameterPresent(id))
            continue;
        QDomElement entry = document.createElement(kDataParameterID);
        entry.setAttribute(kID, id.toString(QUuid::WithBraces));
        list.appendChild(entry);
    }
    section.appendChild(list);
}

// Reads the tables first, then the parameter list, and rebuilds the trial-to-runs map last,
// because the rebuild needs the run numbers, the trial numbers and the trial ID of each run.
void ZDataParameterManager::Open(QDomElement& section)
{
    if (mRunParameters) {
        QDomElement runs = section.firstChildElement(kRunParameterGroup);
        mRunParameters->Open(runs);
    }

    if (mTrialParameters) {
        QDomElement trials = section.firstChildElement(kTrialParameterGroup);
        if (trials.isNull()) {
            // Written before trials existed: every run joins the first trial, with no comment.
            const QList<ExperimentUID> rows = mTrialParameters->GetRowIDs();
            const QVariant firstTrial = rows.isEmpty() ? QVariant() : QVariant(QUuid(rows.first()));
            if (mRunParameters) {
                // With reset set to true, AddColumn overwrites the cells of all existing runs if
                // the column is already there, which is how the runs get the first trial's ID.
                mRunParameters->AddColumn(DataParameter::TrialID, mSystemParameterNames.value(DataParameter::TrialID),
                                          Attribute::Hidden, true, firstTrial);
                mRunParameters->AddColumn(DataParameter::RunComment,
                                          mSystemParameterNames.value(DataParameter::RunComment), Attribute::None,
                                          true, QVariant());
            }
        } else {
            // Rows created before opening must not mix with the stored trials, so they are dropped
            // first. The columns stay.
            mTrialParameters->DeleteAllRows();
            mTrialParameters->OpenTrialParameters(trials);
        }
    }

    const QDomElement list = section.firstChildElement(kDataParameterList);
    // The user parameters are collected from the tables just read, run parameters before trial
    // parameters. The number columns also get their attributes set afresh, replacing all earlier
    // bits.
    if (list.isNull()) {
        // Written before the parameter list existed.
        AppendToDataParameterIDListOnOpen(mRunParameters);
        AppendToDataParameterIDListOnOpen(mTrialParameters);
        if (mRunParameters)
            mRunParameters->SetColumnAttributes(DataParameter::RunNumber, Attribute::ReadOnly | Attribute::Numeric);
        if (mTrialParameters)
            mTrialParameters->SetColumnAttributes(DataParameter::TrialNumber,
                                                  Attribute::ReadOnly | Attribute::Numeric);
    } else {
        // The stored IDs go behind those already in the list, so the system IDs keep their places
        // at the front, as Save expects.
        for (QDomElement entry = list.firstChildElement(kDataParameterID); !entry.isNull();
             entry = entry.nextSiblingElement(kDataParameterID))
            mDataParameterIDs.append(ExperimentUID(entry.attribute(kID)));
    }

    ReconstructTrialNumberToRunNumberMap();
}

void ZDataParameterManager::AppendToDataParameterIDListOnOpen(ZParameterGroup* table)
{
    if (!table)
        return;
    QList<ExperimentUID> ids;
    table->GetUserColumnIDs(ids);
    mDataParameterIDs.append(ids);
}
