#include "DataSets/ZDataSet.h"

// Placeholder bodies until the XML forms are built.

void ZDataSet::Save(QDomElement&) {}

void ZDataSet::Open(QDomElement&) {}

void ZDataSet::SaveAttributes(QDomElement&) {}

void ZDataSet::OpenAttributes(QDomElement&) {}

void ZDataSet::SaveSymbolAttributes(QDomElement&) {}

void ZDataSet::OpenSymbolAttributes(QDomElement&) {}

void ZDataSet::SaveTransactions(QDomElement&) {}

void ZDataSet::OpenTransactions(QDomElement&) {}

void ZDataSet::SaveTransactionStorage(QDomElement&, TransactionStorage*) {}

void ZDataSet::OpenTransactionStorage(QDomElement&, TransactionStorage*) {}
