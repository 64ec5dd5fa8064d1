/*
 * Saves data sets into DOM elements, opens them again and compares the results, for four forms:
 * the full set, its attributes, its symbol, and its undo transactions. The tests feed the readers
 * either with elements that a set has just written into one shared document, or with hand-written
 * XML that leaves parts out or spoils them. The symbol sequence is global state, so the fixture
 * saves it before a test and puts it back afterwards. The last test joins the attribute and
 * transaction forms and applies the saved edits to freshly computed values.
 */
#include "DataSets/DataSetFixture.h"

#include "Statistics/ZDataStats.h"
#include "Symbols/ZDataSymbol.h"

#include <QDomDocument>

using ZData::DataError;
using StorageType = ZData::DataStorageType;
using DataGroup = ZData::DataParameter::DataGroup;

namespace {

class ZDataSetPersistenceTest : public DataSetTest
{
protected:
    // The sequence that hands out symbols is shared by the whole process. Its state is stored
    // before the standard colours are set up, so TearDown gives the next test the sequence as this
    // one found it.
    void SetUp() override
    {
        DataSetTest::SetUp();
        mSymbolState = ZDataSymbol::SaveState();
        ZDataSymbol::InitializeStandardColors();
    }
    void TearDown() override { ZDataSymbol::RestoreState(mSymbolState); }

    // Storages whose files stay for the sets opened from the saved form.
    static IDataStorage* KeptNumbers()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::Numeric, 16, 1e-9, false, false);
    }
    static IDataStorage* KeptTexts()
    {
        return ZDataRepository::CreateBufferDataStorage(ZData::BufferStorageType::String, 16, 1e-9, false, false);
    }
    // The first element made becomes the document's root and later ones become its children, since
    // a DOM document holds a single root element. In the calculation test, for example,
    // DataSetAttributes is the root and DataSetTransactions lies inside it; each is still passed
    // to the set by itself.
    QDomElement Element(const QString& tag = QStringLiteral("DataSet"))
    {
        QDomElement e = mDocument.createElement(tag);
        // Both branches are cast to void so that the conditional operator has one type and the
        // returned nodes are dropped.
        mDocument.documentElement().isNull() ? (void)mDocument.appendChild(e)
                                             : (void)mDocument.documentElement().appendChild(e);
        return e;
    }
    // The document is handed to sDocuments before its content is read, so it stays alive after the
    // function returns and the element does not lose the tree it belongs to. Text that does not
    // parse is recorded as a failure but does not stop the test, which then goes on with a null
    // element.
    static QDomElement Parse(const QString& xml)
    {
        QDomDocument* document = new QDomDocument;
        sDocuments.emplace_back(document);
        EXPECT_TRUE(document->setContent(xml));
        return document->documentElement();
    }
    // The type and id of each undo record, oldest first.
    static QStringList Records(const ZDataSet& set)
    {
        // Comparing these strings for two sets checks kind, id and order at once. The payload of
        // the records is not included and has to be checked field by field.
        QStringList out;
        for (const ZDataSet::ModifiedDataTransactionRecord* r : set.GetUndoStack())
            out << QString("%1 %2").arg(r->mType).arg(r->mID.toString());
        return out;
    }
    // Two states are the same here when both colour index and shape agree, so a symbol taken from
    // the sequence shows up if it moves either of them.
    static bool SameState(const ZDataSymbol::State& a, const ZDataSymbol::State& b)
    {
        return a.colorIndex == b.colorIndex && a.shape == b.shape;
    }
    // The sequence's state after one more symbol.
    static ZDataSymbol::State OneSymbolLater()
    {
        // Takes one symbol to learn where the sequence would go, then puts the sequence back, so
        // the call itself leaves no trace. A test calls this before opening an element and
        // compares afterwards: a match means that opening took one symbol.
        const ZDataSymbol::State now = ZDataSymbol::SaveState();
        ZDataSymbol::NextSymbol();
        const ZDataSymbol::State later = ZDataSymbol::SaveState();
        ZDataSymbol::RestoreState(now);
        return later;
    }

    ZDataSymbol::State mSymbolState{};
    // Static because Parse is static; nothing empties it, so the documents stay until the program
    // ends.
    static std::vector<std::unique_ptr<QDomDocument>> sDocuments;
};

std::vector<std::unique_ptr<QDomDocument>> ZDataSetPersistenceTest::sDocuments;

// ---- the full form ----

TEST_F(ZDataSetPersistenceTest, FullFormReopensTheSameSet)
{
    // The set is built read-only, so its points go in through _AppendDataValue; AppendDataValue
    // refuses such a set with DataIsReadOnly. The flag also has to come back from the saved form.
    mSets.push_back(std::make_unique<ProbeDataSet>(QUuid::createUuid(), 7u, DataGroup::Trial, true,
                                                   ZData::IndependentVariableType::Index, KeptNumbers(),
                                                   KeptNumbers(), &mContainer));
    ZDataSet& saved = *mSets.back();
    saved.SetName("Trial seven");
    for (int i = 0; i < 4; ++i)
        saved._AppendDataValue(ZDataValue(double(i)), ZDataValue(10.0 + i), true);
    // The second segment holds texts instead of numbers, so reopening has to rebuild each segment
    // with its own kind of dependent storage.
    saved.AddNewSegment(KeptTexts(), KeptNumbers());
    for (int i = 0; i < 3; ++i)
        saved._AppendDataValue(ZDataValue(20.0 + i), ZStringValue(QString("s%1").arg(i)), true);
    ZDataSymbol symbol(ZDataSymbol::SymbolShape(3));
    symbol.SetColor(ZColor(0xFF00AA11u));
    saved.SetDataSetSymbol(symbol);
    ExperimentUID id;
    // Removing index 0 leaves the times 1, 2, 3 in the first segment and 20, 21, 22 in the second.
    // The second segment therefore starts at 3 instead of 4, and the set has its deleted flag to
    // save.
    ASSERT_EQ(saved.DeleteDataRange(id, 0, 0, false), DataError::NoError);

    QDomElement element = Element();
    saved.Save(element);
    EXPECT_EQ(element.elementsByTagName("DataSegmentElement").size(), 2);
    EXPECT_EQ(element.attribute("DataSetReadOnly"), "TRUE");
    EXPECT_EQ(element.attribute("DataHasBeenDeleted"), "TRUE");

    ZDataSet opened(&mContainer);
    opened.Open(element);
    EXPECT_EQ(opened.GetSetID(), saved.GetSetID());
    EXPECT_EQ(opened.GetName(), "Trial seven");
    EXPECT_EQ(opened.GetDataGroupNumber(), 7u);
    EXPECT_EQ(opened.GetDataGroup(), DataGroup::Trial);
    EXPECT_EQ(opened.GetIndependentVariableType(), ZData::IndependentVariableType::Index);
    EXPECT_TRUE(opened.IsDataSetReadOnly());
    EXPECT_TRUE(opened.GetDataHasBeenDeleted());
    ASSERT_NE(opened.GetDataSetSymbol(), nullptr);
    EXPECT_EQ(*opened.GetDataSetSymbol(), symbol);
    EXPECT_EQ(Starts(opened), (std::vector<quint32>{0, 3}));
    // Both pointers must lead into the opened set's own list and name its last segment.
    EXPECT_EQ(opened.GetReceivingSegment(), opened.GetSegments().last());
    EXPECT_EQ(opened.GetCompletedSegment(), opened.GetSegments().last());
    EXPECT_EQ(Independent(opened), (std::vector<double>{1, 2, 3, 20, 21, 22}));
    ZStringValue text;
    // Index 5 is the third point of the second segment, 5 - 3 = 2, hence the text s2. Index 0
    // gives 11 because the point with the value 10 was deleted.
    ASSERT_EQ(opened.GetDataAtIndex(5, text), DataError::NoError);
    EXPECT_EQ(text.GetText(), "s2");
    ZDataValue number;
    ASSERT_EQ(opened.GetDataAtIndex(0, number), DataError::NoError);
    EXPECT_EQ(number.GetNumber(), 11.0);
}

TEST_F(ZDataSetPersistenceTest, ASavedStatisticsChildOpensIntoTheSetsStatistics)
{
    ZDataSet* saved = MakeRamp(3);
    QDomElement element = Element();
    saved->Save(element);
    EXPECT_TRUE(element.firstChildElement("Statistics").isNull()) << "a set writes none itself";
    // Without the child, GetStatistics returns null, so callers must be ready for a set that has
    // no statistics object.
    ZDataSet plain(&mContainer);
    plain.Open(element);
    EXPECT_EQ(plain.GetStatistics(), nullptr);

    // The child is added by hand with only the minimum and maximum marked valid. They land at
    // positions 0 and 1 of the list, while position 2 has no saved flag and stays invalid. Both
    // numbers are exact in binary, so the exact comparison is fair.
    QDomElement statistics = mDocument.createElement("Statistics");
    statistics.setAttribute("StatMinValid", "TRUE");
    statistics.setAttribute("StatMin", "-1.5");
    statistics.setAttribute("StatMaxValid", "TRUE");
    statistics.setAttribute("StatMax", "4.25");
    element.appendChild(statistics);
    ZDataSet opened(&mContainer);
    opened.Open(element);
    ASSERT_NE(opened.GetStatistics(), nullptr);
    const QList<ZPhysicalQuantity>& values = opened.GetStatistics()->GetStatisticsList();
    ASSERT_GE(values.size(), 3);
    EXPECT_TRUE(values.at(0).GetValidFlag());
    EXPECT_EQ(values.at(0).GetValue(), -1.5);
    EXPECT_EQ(values.at(1).GetValue(), 4.25);
    EXPECT_FALSE(values.at(2).GetValidFlag());
    // Opened again, the set keeps one statistics object.
    opened.Open(element);
    ASSERT_NE(opened.GetStatistics(), nullptr);
}

TEST_F(ZDataSetPersistenceTest, AbsentFlagsLeaveTheSetAsItWas)
{
    // An id that cannot be read becomes the null id, a group number that is not a number becomes
    // 0, and the absent data group becomes enum value 0. The read-only flag, by contrast, keeps
    // its former value when its attribute is absent.
    const QString xml = "<DataSet Name=\"a\" DataSetID=\"not an id\" DataGroupNumber=\"x\"/>";
    ZDataSet* writable = MakeSet(Numbers(), Numbers());
    QDomElement element = Parse(xml);
    writable->OpenAttributes(element);
    EXPECT_FALSE(writable->IsDataSetReadOnly());
    EXPECT_TRUE(writable->GetSetID().isNull());
    EXPECT_EQ(writable->GetDataGroupNumber(), 0u);
    EXPECT_EQ(writable->GetDataGroup(), DataGroup::Enum(0));
    EXPECT_FALSE(writable->GetDataHasBeenDeleted());

    // A set built from the container alone starts read-only, and the same element leaves it so.
    // Together with the writable set above this shows that an absent flag means no change, not
    // false.
    ZDataSet opened(&mContainer);
    opened.OpenAttributes(element);
    EXPECT_TRUE(opened.IsDataSetReadOnly());

    // The zero-offset value is kept and written again.
    QDomElement withOffset = Parse("<DataSet ZeroOffsetValue=\"0.1\" DataSetReadOnly=\"1\"/>");
    // The flag is read from 1 as well as from TRUE, but it is written back as TRUE.
    writable->OpenAttributes(withOffset);
    EXPECT_TRUE(writable->IsDataSetReadOnly());
    QDomElement again = Element();
    writable->SaveAttributes(again);
    // 0.1 has no exact binary form, so the equality holds only if the text keeps enough digits to
    // give back the same double.
    EXPECT_EQ(again.attribute("ZeroOffsetValue").toDouble(), 0.1);
    EXPECT_EQ(again.attribute("DataSetReadOnly"), "TRUE");
}

TEST_F(ZDataSetPersistenceTest, WithoutSegmentElementsOneEmptySegmentRemains)
{
    // The set enters with two segments and five points, and the element names no segment. Opening
    // drops the second segment and empties the first but keeps its storage object, which the
    // pointer comparison shows.
    ZDataSet* resumed = MakeRamp(3);
    IDataStorage* firstDependent = resumed->GetSegments().first()->GetDependentStorage();
    resumed->AddNewSegment(Numbers(), Numbers());
    AppendPoints(*resumed, 5.0, 2, 5.0);
    QDomElement element = Parse("<DataSet DataGroup=\"4095\"/>");
    resumed->Open(element);
    ASSERT_EQ(resumed->GetSegments().size(), 1);
    EXPECT_EQ(resumed->GetSegments().first()->GetDependentStorage(), firstDependent);
    EXPECT_EQ(resumed->GetDataSize(), 0u);

    // A set without segments of its own gets one, with string caches on both axes. No read-only
    // flag was given, so it is still read-only from its construction and refuses the append.
    ZDataSet fresh(&mContainer);
    fresh.Open(element);
    ASSERT_EQ(fresh.GetSegments().size(), 1);
    EXPECT_EQ(fresh.GetSegments().first()->GetDependentStorage()->GetStorageType(), StorageType::StringCache);
    EXPECT_EQ(fresh.GetSegments().first()->GetIndependentStorage()->GetStorageType(), StorageType::StringCache);
    EXPECT_EQ(fresh.GetReceivingSegment(), fresh.GetSegments().first());
    EXPECT_EQ(fresh.AppendDataValue(ZDataValue(1.0), ZStringValue(QString("x"))), DataError::DataIsReadOnly);
}

TEST_F(ZDataSetPersistenceTest, SegmentsWhoseStoragesCannotBeMadeAreLeftOut)
{
    // In the first segment the dependent type 5 cannot be made, and one failing side is enough to
    // drop the segment although the other side is an ordinary index cache. The second segment has
    // type 4, the index cache, on both sides; with a count of 2 it yields its own indexes, 0 and
    // 1, as values.
    QDomElement element = Parse("<DataSet>"
                                "<DataSegmentElement><DependentStorageElement StorageType=\"5\"/>"
                                "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"3\"/>"
                                "</DataSegmentElement>"
                                "<DataSegmentElement><DependentStorageElement StorageType=\"4\" CacheDataCount=\"2\"/>"
                                "<IndependentStorageElement StorageType=\"4\" CacheDataCount=\"2\"/>"
                                "</DataSegmentElement></DataSet>");
    ZDataSet opened(&mContainer);
    opened.Open(element);
    ASSERT_EQ(opened.GetSegments().size(), 1);
    EXPECT_EQ(opened.GetDataSize(), 2u);
    EXPECT_EQ(Dependent(opened), (std::vector<double>{0, 1}));
}

// ---- the attribute and symbol forms ----

TEST_F(ZDataSetPersistenceTest, AttributeFormCarriesNoValues)
{
    // The two sets have different sizes, 3 and 5. After opening, the target has the id, name and
    // symbol of the saved set but still its own 5 points, so the form can be laid over a set that
    // already holds data.
    ZDataSet* saved = MakeRamp(3);
    saved->SetName("calc");
    saved->SetDataSetSymbol(ZDataSymbol(ZDataSymbol::SymbolShape(2)));
    QDomElement element = Element("DataSetAttributes");
    saved->SaveAttributes(element);
    EXPECT_TRUE(element.firstChildElement("DataSegmentElement").isNull());
    ASSERT_FALSE(element.firstChildElement("DataSymbol").isNull());

    ZDataSet* opened = MakeRamp(5);
    opened->OpenAttributes(element);
    EXPECT_EQ(opened->GetSetID(), saved->GetSetID());
    EXPECT_EQ(opened->GetName(), "calc");
    EXPECT_EQ(*opened->GetDataSetSymbol(), *saved->GetDataSetSymbol());
    EXPECT_EQ(opened->GetDataSize(), 5u);

    // Without a symbol the child is written empty.
    ZDataSet bare(&mContainer);
    // The presence of a DataSymbol child alone does not tell that the set had a symbol; without
    // one, the child has no attributes.
    QDomElement empty = Element("DataSetAttributes");
    bare.SaveAttributes(empty);
    EXPECT_FALSE(empty.firstChildElement("DataSymbol").isNull());
    EXPECT_FALSE(empty.firstChildElement("DataSymbol").hasAttributes());
}

TEST_F(ZDataSetPersistenceTest, SymbolFormCarriesGroupNumberAndSymbolOnly)
{
    ZDataSet* saved = MakeSet(Numbers(), Numbers(), nullptr, false, DataGroup::None, 12);
    saved->SetName("not saved");
    ZDataSymbol symbol(ZDataSymbol::SymbolShape(4));
    symbol.SetColor(ZColor(0xFF0000FFu));
    saved->SetDataSetSymbol(symbol);
    QDomElement element = Element("Symbol");
    saved->SaveSymbolAttributes(element);
    // The single attribute is the group number 12. The name was set above only to show that this
    // form leaves it out, which the empty name at the end confirms.
    EXPECT_EQ(element.attributes().size(), 1);

    ZDataSet* opened = MakeSet(Numbers(), Numbers());
    opened->SetDataSetSymbol(ZDataSymbol());
    // The expected state is computed after the set has its symbol and right before opening,
    // because a symbol taken in between would move the sequence. OpenSymbolAttributes advances it
    // by one even for a set with a symbol, unlike OpenAttributes in the next test.
    const ZDataSymbol::State later = OneSymbolLater();
    opened->OpenSymbolAttributes(element);
    EXPECT_TRUE(SameState(ZDataSymbol::SaveState(), later)); // taken although the set had a symbol
    EXPECT_EQ(opened->GetDataGroupNumber(), 12u);
    EXPECT_EQ(*opened->GetDataSetSymbol(), symbol);
    EXPECT_TRUE(opened->GetName().isEmpty());
}

TEST_F(ZDataSetPersistenceTest, OpeningAttributesTakesASymbolOnlyWhenItMakesOne)
{
    QDomElement element = Parse("<DataSet DataGroup=\"4095\"><DataSymbol Shape=\"5\" RGBColor=\"4278190335\"/>"
                                "</DataSet>");
    ZDataSet* withSymbol = MakeSet(Numbers(), Numbers());
    withSymbol->SetDataSetSymbol(ZDataSymbol());
    // This set already has a symbol, so opening has none to make and the sequence stays where it
    // was, while the shape still changes to the saved 5.
    const ZDataSymbol::State before = ZDataSymbol::SaveState();
    withSymbol->OpenAttributes(element);
    EXPECT_TRUE(SameState(ZDataSymbol::SaveState(), before));
    EXPECT_EQ(withSymbol->GetDataSetSymbol()->GetShape(), ZDataSymbol::SymbolShape(5));

    ZDataSet fresh(nullptr);
    // The fresh set has no symbol. Opening draws one from the sequence, which moves on by one, and
    // the symbol ends up with the saved colour 4278190335, which is 0xFF0000FF.
    const ZDataSymbol::State later = OneSymbolLater();
    fresh.OpenAttributes(element);
    EXPECT_TRUE(SameState(ZDataSymbol::SaveState(), later));
    EXPECT_EQ(fresh.GetDataSetSymbol()->GetColor(), ZColor(4278190335u));
}

TEST_F(ZDataSetPersistenceTest, PreferredColourReplacesTheSavedOneUnlessTheSetNamesItsOwn)
{
    // The container offers a colour of its own, which wins over the one in the DataSymbol child.
    // An RGBColor attribute or a Color child on the set itself turns this off by its mere
    // presence: the result is the symbol's 4278190335, not the 1 in the attribute, and an empty
    // Color element is enough.
    mContainer.mUsePreferredColor = true;
    struct Case
    {
        QString xml;
        ZColor colour;
    };
    for (const Case& c :
         {Case{"<DataSet><DataSymbol Shape=\"1\" RGBColor=\"4278190335\"/></DataSet>", mContainer.mPreferredColor},
          Case{"<DataSet RGBColor=\"1\"><DataSymbol Shape=\"1\" RGBColor=\"4278190335\"/></DataSet>",
               ZColor(4278190335u)},
          Case{"<DataSet><Color/><DataSymbol Shape=\"1\" RGBColor=\"4278190335\"/></DataSet>",
               ZColor(4278190335u)}}) {
        ZDataSet set(&mContainer);
        QDomElement element = Parse(c.xml);
        set.OpenAttributes(element);
        EXPECT_EQ(set.GetDataSetSymbol()->GetColor(), c.colour) << c.xml.toStdString();
    }
}

// ---- the transactions form ----

TEST_F(ZDataSetPersistenceTest, AllThreeRecordKindsRoundTripInOrder)
{
    ZDataSet* saved = MakeSet(KeptNumbers(), KeptNumbers());
    AppendPoints(*saved, 0.0, 8, 10.0);
    ExperimentUID deletion;
    ExperimentUID exclusion;
    // The kinds are mixed so that a mistake in the order would show: offset of the times,
    // deletion, offset of the values, exclusion. The offsets 0.25 and -1.5 are exact in binary and
    // can be compared directly.
    ASSERT_EQ(saved->_OffsetIndependentValues(0.25, false), DataError::NoError);
    ASSERT_EQ(saved->DeleteDataRange(deletion, 2, 3, true), DataError::NoError);
    ASSERT_EQ(saved->_OffsetDependentValues(-1.5, false), DataError::NoError);
    ASSERT_EQ(saved->ExcludeDataRange(exclusion, 0, 1), DataError::NoError);
    QDomElement element = Element("DataSetTransactions");
    saved->SaveTransactions(element);
    const QDomNodeList records = element.elementsByTagName("TransactionRecord");
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records.at(1).toElement().attribute("TransactionRecordID"), deletion.toString());
    // The name of the attribute carries the axis: CurrentDependentDataOffset for the values,
    // CurrentIndependentDataOffset for the times. After opening, the same distinction appears as
    // mDependent.
    EXPECT_TRUE(records.at(2).firstChildElement("OffsetTransaction").hasAttribute("CurrentDependentDataOffset"));
    EXPECT_TRUE(records.at(0).firstChildElement("OffsetTransaction").hasAttribute("CurrentIndependentDataOffset"));

    ZDataSet* opened = MakeSet(Numbers(), Numbers());
    opened->OpenTransactions(element);
    EXPECT_EQ(Records(*opened), Records(*saved));
    const auto& stack = opened->GetUndoStack();
    EXPECT_FALSE(stack[0]->GetOffsetRecord()->mDependent);
    EXPECT_EQ(stack[0]->GetOffsetRecord()->mOffset, 0.25);
    EXPECT_TRUE(stack[2]->GetOffsetRecord()->mDependent);
    EXPECT_EQ(stack[2]->GetOffsetRecord()->mOffset, -1.5);
    // The entry reads as action 1, from index 0 to index 1, which is the range excluded above.
    EXPECT_EQ(stack[3]->GetIncludeExcludeRecord()->mRecords, (QVector<IncludeExcludeRecoveryRec>{{1, 0, 1}}));
    const auto* kept = stack[1]->GetDeletedRecord();
    EXPECT_EQ(kept->mRestoreIndex, 2u);
    EXPECT_EQ(kept->mRestoreCount, 2u);
    EXPECT_EQ(kept->mIndependent->mType, StorageType::DataCache);
    ASSERT_NE(kept->mDependent->mStorage, nullptr);
    ZDataValue v;
    // The deleted points 2 and 3 had the values 12 and 13, so index 1 of the kept storage gives
    // 13. The offset of -1.5 came after the deletion and has not touched the stored number.
    kept->mDependent->mStorage->GetDataAtIndex(1, v);
    EXPECT_EQ(v.GetNumber(), 13.0);
}

TEST_F(ZDataSetPersistenceTest, IncompleteRecordsAreDroppedAndDefaultsFilled)
{
    // Three of these nine records are kept. A missing type reads as a deletion, so the first
    // record is dropped for want of a deletion body and the second for want of a dependent
    // storage. Type 1 without an exclusion body, type 2 without an offset value and the unknown
    // type 9 are dropped too.
    QDomElement element = Parse(
        "<T>"
        "<TransactionRecord TransactionRecordID=\"{00000000-0000-0000-0000-000000000001}\"/>"
        "<TransactionRecord><DeletionTransaction RestoreIndex=\"4\"><IndependentStorageElement StorageType=\"4\" "
        "CacheDataCount=\"9\"/></DeletionTransaction></TransactionRecord>"
        "<TransactionRecord TransactionRecordID=\"{00000000-0000-0000-0000-000000000002}\"><DeletionTransaction "
        "RestoreIndex=\"4\"><IndependentStorageElement StorageType=\"4\" CacheDataCount=\"9\"/>"
        "<DependentStorageElement/></DeletionTransaction></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"1\"/>"
        "<TransactionRecord TransactionRecordType=\"1\"><ExclusionTransaction>"
        "<ExclusionRecoveryRecord RecoveryAction=\"0\" RecoveryBeginIndex=\"1\" RecoveryEndIndex=\"1\"/>"
        "<ExclusionRecoveryRecord RecoveryAction=\"3\" RecoveryBeginIndex=\"1\" RecoveryEndIndex=\"1\"/>"
        "<ExclusionRecoveryRecord RecoveryAction=\"2\" RecoveryEndIndex=\"6\"/>"
        "</ExclusionTransaction></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"1\"><ExclusionTransaction/></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"2\"><OffsetTransaction/></TransactionRecord>"
        "<TransactionRecord TransactionRecordType=\"2\"/>"
        "<TransactionRecord TransactionRecordType=\"9\"><OffsetTransaction CurrentDependentDataOffset=\"1\"/>"
        "</TransactionRecord>"
        "</T>");
    ZDataSet* set = MakeSet(Numbers(), Numbers());
    set->OpenTransactions(element);
    const auto& stack = set->GetUndoStack();
    ASSERT_EQ(stack.size(), 3);
    // The restore count was absent and becomes 1, and the dependent storage without a type gets
    // the type -1. The index storage takes its count of 9 from the element.
    const auto* deletion = stack[0]->GetDeletedRecord();
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(stack[0]->mID, ExperimentUID(QString("{00000000-0000-0000-0000-000000000002}")));
    EXPECT_EQ(deletion->mRestoreIndex, 4u);
    EXPECT_EQ(deletion->mRestoreCount, 1u);
    EXPECT_EQ(deletion->mIndependent->mType, StorageType::IndexCache);
    EXPECT_EQ(deletion->mIndependent->mCount, 9u);
    EXPECT_EQ(deletion->mDependent->mType, -1);
    // Of the three recovery entries only the one with action 2 is kept; actions 0 and 3 are
    // skipped. Its missing begin index reads as 0, which gives 2, 0, 6. The absent record id
    // becomes a null id and does not drop the record.
    EXPECT_EQ(stack[1]->GetIncludeExcludeRecord()->mRecords, (QVector<IncludeExcludeRecoveryRec>{{2, 0, 6}}));
    EXPECT_TRUE(stack[1]->mID.isNull());
    // An exclusion body without entries still makes a record, unlike an offset body without a
    // value.
    EXPECT_TRUE(stack[2]->GetIncludeExcludeRecord()->mRecords.isEmpty());
}

TEST_F(ZDataSetPersistenceTest, KeptTextsAndIndexCountsAreSavedByKind)
{
    ZDataSet* set = MakeSet(ZDataRepository::CreateIndexDataStorage(), KeptTexts());
    for (int i = 0; i < 4; ++i)
        set->AppendDataValue(ZDataValue(double(i)), ZStringValue(QString("t%1").arg(i)));
    ExperimentUID id;
    ASSERT_EQ(set->DeleteDataRange(id, 1, 1, true), DataError::NoError);
    QDomElement element = Element("DataSetTransactions");
    set->SaveTransactions(element);
    const QDomElement deletion = element.firstChildElement().firstChildElement("DeletionTransaction");
    const QDomElement independent = deletion.firstChildElement("IndependentStorageElement");
    const QDomElement dependent = deletion.firstChildElement("DependentStorageElement");
    EXPECT_EQ(independent.attribute("StorageType"), "4");
    // The count is 4, the number of points before the deletion, although only three remain in the
    // set.
    EXPECT_EQ(independent.attribute("CacheDataCount"), "4");
    EXPECT_EQ(dependent.attribute("StorageType"), "7");
    EXPECT_EQ(dependent.attributes().size(), 1);

    ZDataSet* opened = MakeSet(Numbers(), Numbers());
    opened->OpenTransactions(element);
    ASSERT_EQ(opened->GetUndoStack().size(), 1);
    // The text storage was saved with nothing but its type, so the opened record has -1 as its
    // dependent type, while the index storage is fully described by its count.
    EXPECT_EQ(opened->GetUndoStack().top()->GetDeletedRecord()->mDependent->mType, -1);
    EXPECT_EQ(opened->GetUndoStack().top()->GetDeletedRecord()->mIndependent->mCount, 4u);
}

TEST_F(ZDataSetPersistenceTest, EditsOfACalculationSurviveSavingAndRecomputing)
{
    // A calculated set: its attributes and edits are saved, its values are computed again.
    auto compute = [this]() {
        // Each call gives the same values 0 to 9 at the times 0 to 9, in place of a calculation
        // that is run again after loading.
        ZDataSet* set = MakeSet(KeptNumbers(), KeptNumbers(), &mContainer);
        AppendPoints(*set, 0.0, 10, 0.0);
        return set;
    };
    ZDataSet* before = compute();
    ExperimentUID deletion;
    ExperimentUID exclusion;
    // The offset gives 1000 to 1009, the deletion takes 1004 to 1006, and the exclusion marks the
    // first three of the seven points left. Indexes refer to the set as it is at that moment, so
    // the records have to keep their order.
    ASSERT_EQ(before->_OffsetDependentValues(1000.0, false), DataError::NoError);
    ASSERT_EQ(before->DeleteDataRange(deletion, 4, 6, true), DataError::NoError);
    ASSERT_EQ(before->ExcludeDataRange(exclusion, 0, 2), DataError::NoError);
    QDomElement attributes = Element("DataSetAttributes");
    before->SaveAttributes(attributes);
    QDomElement transactions = Element("DataSetTransactions");
    before->SaveTransactions(transactions);

    // This set only carries the edits: it reads attributes and records, but no values.
    ZDataSet reopened(&mContainer);
    reopened.OpenAttributes(attributes);
    reopened.OpenTransactions(transactions);
    ZDataSetTransactionRecord record;
    // Acquiring moves the records out of the set, which then has no transaction left. The size of
    // 8 asked for is below the ten points computed next.
    reopened.AcquireDataSetTransactionRecord(record);
    EXPECT_FALSE(reopened.HasTransaction());
    EXPECT_EQ(record.GetRequiredDataSizeToProcess(), 8u);

    ZDataSet* recomputed = compute();
    recomputed->ApplyDataSetTransactionRecord(record);
    EXPECT_EQ(Dependent(*recomputed), (std::vector<double>{1000, 1001, 1002, 1003, 1007, 1008, 1009}));
    EXPECT_TRUE(recomputed->HasExcludedDataInRange(0, 2));
    EXPECT_FALSE(recomputed->HasExcludedDataInRange(3, 6));
    // Undoing uses the ids handed out by the first set, so they must have survived in the saved
    // form. The exclusion, as the newer edit, is reversed before the deletion.
    EXPECT_EQ(recomputed->ReverseIncludeExcludeTransaction(exclusion), DataError::NoError);
    ASSERT_EQ(recomputed->RecoverDeletedDataBlock(deletion), DataError::NoError);
    // The recovered points come back as 1004 to 1006, with the offset included, and the offset
    // record itself stays on the set.
    EXPECT_EQ(Dependent(*recomputed), (std::vector<double>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                                                           1009}));
    EXPECT_EQ(Independent(*recomputed), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(recomputed->HasExcludedData());
    EXPECT_TRUE(recomputed->HasOffsetTransaction());
}

} // namespace
