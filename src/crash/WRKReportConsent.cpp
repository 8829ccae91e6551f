/*
 * Records the user's current data-sharing choice as "1" or "0" under WRKDataSharingKey in the
 * current run's internal key-value log. It reads that value back from a report's own incremental
 * and compacted key-value files. It then decides from it whether the report's run shared data.
 * When the value is absent or unrecognised, WRKReportRunSharedData falls back to whether the user
 * has ever made a choice.
 */
#include "crash/WRKReportConsent.h"

#include <string>

#include "crash/WRKContext.h"
#include "crash/WRKUserLogging.h"
#include "kit/KitConsent.h"

namespace talvor::crash {

void WRKRecordDataSharing() {
    WRKUserLoggingRecordInternalKeyValue(WRKDataSharingKey,
                                         kit::TRLDataSharingAllowed() ? "1" : "0");
}

std::optional<bool> WRKRecordedDataSharing(const WRKInternalReport& report) {
    const std::string incremental =
        report.pathForContentFile(WRKReportInternalIncrementalKVFile).string();
    const std::string compacted =
        report.pathForContentFile(WRKReportInternalCompactedKVFile).string();
    WRKKVStorage store;
    // The store keeps only the C pointers of the two local strings, so both must stay alive until
    // the read on the next line is done.
    store.incrementalPath = incremental.c_str();
    store.compactedPath = compacted.c_str();
    const auto entries = WRKUserLoggingGetCompactedKVEntries(&store, true);
    if (!entries) {
        return std::nullopt;
    }
    const auto found = entries->find(WRKDataSharingKey);
    if (found == entries->end()) {
        return std::nullopt;
    }
    // Anything but the two values this kit writes is no record of consent.
    if (found->second == "1") {
        return true;
    }
    if (found->second == "0") {
        return false;
    }
    return std::nullopt;
}

bool WRKReportRunSharedData(const WRKInternalReport& report) {
    if (const std::optional<bool> recorded = WRKRecordedDataSharing(report)) {
        return *recorded;
    }
    // With no record: a user who has never chosen gives true, while a user who chose either way
    // gives false.
    return !kit::TRLDataSharingChoice().has_value();
}

}  // namespace talvor::crash
