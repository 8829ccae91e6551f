#pragma once

#include <optional>

#include "crash/WRKInternalReport.h"

// A report goes out only with the consent of the run it was recorded in. Each run records
// whether the user shares data with the service, at its start and at every change of the
// choice, among its internal key-value pairs (so the report carries it too); at a later
// start a report of a run that did not share is deleted, never sent, whatever the choice
// is by then.
namespace talvor::crash {

// "1" while the run shares data with the service, "0" while it does not.
inline constexpr char WRKDataSharingKey[] = "com.wreckord.data-sharing";

// Writes the user's current choice into the current run's record; nothing before its
// capture is set up. Returns once the line is written: a crash right after still finds it.
void WRKRecordDataSharing();

// The state the report's run recorded last; none when it recorded none (a run of a version
// that did not record it).
std::optional<bool> WRKRecordedDataSharing(const WRKInternalReport& report);

// Whether the report's run shared data with the service. A run that recorded nothing counts
// as sharing only while the user has never chosen (sharing is on until the user says no,
// so such a run shared too); once the user has chosen, its state at that run is unknown and
// it counts as not sharing.
bool WRKReportRunSharedData(const WRKInternalReport& report);

}  // namespace talvor::crash
