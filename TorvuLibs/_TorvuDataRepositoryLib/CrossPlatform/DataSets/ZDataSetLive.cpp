#include "DataSets/ZDataSet.h"

// Placeholder bodies until live collection, frames and replay are built.

void ZDataSet::ConnectToProvider(Zelka::IDataStreamProvider*) {}

void ZDataSet::DisconnectFromProvider() {}

void ZDataSet::OnNewData(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&) {}

void ZDataSet::OnSetDefaultDataValue(Zelka::IDataStreamProvider&, Zelka::ZNewDataEventArgs&) {}

void ZDataSet::OnBurstStarted(Zelka::IZelka&, Zelka::MeasurementEventArgs&) {}

void ZDataSet::OnBurstDone(Zelka::IZelka&, Zelka::MeasurementEventArgs&) {}

void ZDataSet::OnReplayTimeUpdated(ZData::IDataReplayControl&, ZData::ZDataReplayTimeUpdatedEventArgs&) {}

void ZDataSet::SetTimeZeroOffset(double) {}

void ZDataSet::StartDataFrame() {}

void ZDataSet::EndDataFrame() {}

void ZDataSet::StopDoubleBuffering() {}

ZDataSegment* ZDataSet::CreateLikeSegment(const ZDataSegment*) { return nullptr; }

void ZDataSet::StartDataReplay(ZData::IDataReplayControl*) {}

void ZDataSet::StopDataReplay() {}

void ZDataSet::UpdateReplayTime() {}

void ZDataSet::ReevaluateReplayDataSize() {}
