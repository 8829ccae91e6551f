#include "kit/KitConsent.h"

#include "kit/ApplicationDefaults.h"
#include "kit/KitKeys.h"

namespace talvor::kit {

std::optional<bool> TRLDataSharingChoice() {
    const auto value =
        ApplicationDefaults::standard()->objectForKey(keys::TalvorShareDataWithServiceKey);
    if (!value) {
        return std::nullopt;
    }
    // A value of another kind (a list, a date) is no answer from the user.
    return value->boolValue();
}

bool TRLDataSharingAllowed() {
    return TRLDataSharingChoice().value_or(true);
}

}  // namespace talvor::kit
