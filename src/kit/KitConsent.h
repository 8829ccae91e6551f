#pragma once

#include <optional>

// Whether the kits may send anything to the service.
namespace talvor::kit {

// The user's own answer under "ShareDataWithService" in the application's defaults (read
// through `ApplicationDefaults`); none while the user has never chosen (the key is absent,
// or holds something that is no answer, such as a list).
std::optional<bool> TRLDataSharingChoice();

// False when the user has switched sharing data with the service off; true while the user
// has never chosen.
bool TRLDataSharingAllowed();

// Posted (kit notification centre, no object) by the application right after the user
// changed the choice, so that a crash record can say what held when it was written.
inline constexpr char TRLDataSharingDidChangeNotification[] = "TRLDataSharingDidChangeNotification";

}  // namespace talvor::kit
