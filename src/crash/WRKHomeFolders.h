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
// The same, read once: the first call (at the kit's start, on the main thread) reads the
// environment, which is not safe beside a thread that changes it.
const std::vector<std::string>& WRKHomeFoldersOfRun();

// `text` with each of `homes` written "~" where it begins a path (not inside a longer path;
// after a URL's "//" or an escape such as "\n" too) and its name ends: followed by "/", by
// the end, or by what surrounds a path (a quote, a space, ':', ',', a bracket), so that
// "/home/al" is not part of "/home/alice" or "/home/al+old". Quoted hex-encoded strings (how
// the reports write reasons and user texts) are looked into too. A home the writer escapes
// (a quote or a backslash in it) is not matched.
std::string WRKWithoutHomeFolders(std::string_view text, const std::vector<std::string>& homes);

}  // namespace talvor::crash
