#pragma once

#include <string>
#include <string_view>
#include <vector>

// The user's home folder kept out of what a report sends: a program installed or built
// under it names it in every report (its binary images' paths), and with it the user's
// login name, which the service has no use for.
namespace talvor::crash {

// The home folder as a report may name it: HOME, the account's home, and what either
// resolves to; longest first, without a trailing slash. Never "/" (it would match every
// path).
std::vector<std::string> WRKHomeFolders();

// `text` with each of `homes` written "~" where it begins a path: not inside a longer path,
// and followed by "/" or by no more of a name ("/home/al" is not part of "/home/alice").
// Quoted hex-encoded strings (how the reports write reasons and user texts) are looked into
// too.
std::string WRKWithoutHomeFolders(std::string_view text, const std::vector<std::string>& homes);

}  // namespace talvor::crash
