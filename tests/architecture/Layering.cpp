/*
 * Checks the source tree against its layering rules by reading files as text. includesOf collects
 * the include lines of each room's sources. findLayeringFaults judges each include by the rank of
 * rooms in roomOrder, the Linux adapters, Qt headers in the kits, and headers that belong to a
 * module loaded at first use. The other checks compare the tree with what it claims: the tables of
 * docs/ARCHITECTURE.md, the add_subdirectory order of two CMake files, and the libraries each room
 * includes against those it links. Nothing is kept between calls except function-local constants.
 */
#include "Layering.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace talvor::test {
namespace {

// Used both as a prefix of include paths and, after "src/", as a prefix of source file paths.
const std::string kLinux = "platform/linux/";

// The modules the program opens at first use: the folder of each (below platform/), the
// seam that loads it, and the headers of the libraries that it alone links.
struct ProgramModule {
    std::string name;
    std::string loader;
    std::vector<std::string> headers;
};
// Built once on first call. The headers are prefixes matched with startsWith, so "QNetwork" also
// covers "QNetworkReply", and "gst/" covers any header under that folder.
const std::vector<ProgramModule>& programModules() {
    static const std::vector<ProgramModule> modules = {
        {"media",
         "platform/MediaBackend",
         {"QMedia", "QAudio", "QVideo", "QSoundEffect", "QCamera", "QImageCapture", "QtMultimedia",
          "gst/"}},
        {"speech", "platform/SpeechSynthesizer", {"QTextToSpeech", "QVoice", "QtTextToSpeech"}},
        {"position", "platform/LocationService", {"QGeo", "QNmea", "QtPositioning"}},
        {"print",
         "platform/Printing",
         {"QPrint", "QPageSetupDialog", "QAbstractPrintDialog", "QtPrintSupport"}},
        {"web",
         "platform/WebClient",
         {"QNetwork", "QTcp", "QSsl", "QHostAddress", "QHostInfo", "QUdp", "QAbstractSocket",
          "QDns", "QLocalSocket", "QLocalServer", "QAuthenticator", "QHttp", "QHstsPolicy",
          "QRestAccessManager", "QtNetwork"}},
    };
    return modules;
}

// The index in roomOrder, or -1 for a name that is no room. For example "kit" gives 0, "sky" gives
// 5 and "app" gives 13.
int rankOf(const std::string& room) {
    const auto& order = roomOrder();
    const auto it = std::find(order.begin(), order.end(), room);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Maps a room to the CMake library name that linkedLibraries reads: "app" gives "talvor" and "sky"
// gives "talvor_sky".
std::string libraryOf(const std::string& room) {
    return room == "app" ? "talvor" : "talvor_" + room;
}

struct Include {
    std::string file;  // relative to the source root
    int line = 0;
    std::string path;  // as written between the quotes or brackets
};

// Every include of every source of `room`, in a stable order.
std::vector<Include> includesOf(const fs::path& sourceRoot, const std::string& room) {
    std::vector<Include> out;
    const fs::path dir = sourceRoot / "src" / room;
    // A room without a folder yields no includes, so the directory iterator is never asked to walk
    // a missing path.
    if (!fs::is_directory(dir)) {
        return out;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) {
            files.push_back(entry.path());
        }
    }
    // Directory iteration order is unspecified; sorting keeps the faults in a repeatable order.
    std::sort(files.begin(), files.end());
    // Allows spaces before and after '#'. It captures what lies between the opening '<' or '"' and
    // the first closing one, so "#include <QDate>" gives QDate.
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    for (const fs::path& file : files) {
        std::ifstream in(file);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            // Line numbers count from 1, matching the "file:line" places reported in the faults.
            ++number;
            std::smatch m;
            if (std::regex_search(text, m, include)) {
                out.push_back({fs::relative(file, sourceRoot).generic_string(), number, m[1]});
            }
        }
    }
    return out;
}

// The room an include names ("sky" for "sky/SunWindow.h"); empty for other includes.
std::string roomNamed(const std::string& path) {
    // Only the first segment counts. "platform/linux/X.h" names the room platform, while
    // "QtCore/QDate" names nothing because QtCore is not a room.
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string first = path.substr(0, slash);
    return rankOf(first) >= 0 ? first : std::string();
}

bool inLinuxFolder(const std::string& file) {
    // File paths are relative to the source root, so this matches "src/platform/linux/…" and
    // nothing else.
    return file.rfind("src/" + kLinux, 0) == 0;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size check keeps the start index of compare from going below zero.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Qt's own headers: <QDate>, <QtCore/QDate>, and the older <qstring.h> forms.
bool isQtHeader(const std::string& path) {
    // Three forms count as Qt headers: 'Q' followed by a capital ("QDate"); anything starting with
    // "Qt" ("QtCore/QDate"); or a lowercase-q name longer than three characters, with no slash,
    // ending in ".h" ("qstring.h").
    return (path.size() > 1 && path[0] == 'Q' &&
            std::isupper(static_cast<unsigned char>(path[1])) != 0) ||
           startsWith(path, "Qt") ||
           (path.size() > 3 && path[0] == 'q' && path.find('/') == std::string::npos &&
            endsWith(path, ".h"));
}

std::string readText(const fs::path& file) {
    // A file that cannot be opened yields an empty string, and the table readers then find no
    // rows.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the Markdown table that follows `heading` (a line of its own) in `text`.
std::vector<std::string> tableAfter(const std::string& text, const std::string& heading) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // Only an exact line match opens the section, so trailing spaces on the heading would hide
        // the table.
        if (line == heading) {
            inSection = true;
            continue;
        }
        if (!inSection) {
            continue;
        }
        // The next level-two heading ends the section, even if no table was found in it.
        if (startsWith(line, "## ")) {
            break;
        }
        if (startsWith(line, "|")) {
            rows.push_back(line);
        } else if (!rows.empty()) {
            // Lines before the first row, such as blank lines or prose, are skipped. The first
            // non-row line after the table ends it.
            break;  // the table is over
        }
    }
    // The header row and its rule carry no entry.
    if (rows.size() >= 2) {
        // A table with only a single row keeps that row.
        rows.erase(rows.begin(), rows.begin() + 2);
    }
    return rows;
}

std::string firstCell(const std::string& row) {
    // Assumes the row starts with '|', which tableAfter ensures. For "| `sky` | x |" it returns "
    // `sky` "; with no second bar it returns the rest of the row.
    const auto end = row.find('|', 1);
    return row.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

// The names in backticks of a table cell.
std::vector<std::string> quotedNames(const std::string& cell) {
    std::vector<std::string> names;
    // Each backtick pair gives one name, so "`a` and `b`" gives {"a", "b"}.
    static const std::regex quoted("`([^`]+)`");
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), quoted);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

// Whether `path`, included by `file` of `room`, is the module's or one of the headers only
// it may include, from outside its folder.
bool reachesIntoModule(const ProgramModule& module, const std::string& room,
                       const std::string& file, const std::string& path) {
    const std::string folder = "platform/" + module.name + "/";
    // Sources inside the module's own folder may include its headers and its libraries freely.
    if (startsWith(file, "src/" + folder)) {
        return false;
    }
    // Within the platform room, an include may be written relative to platform, so for the media
    // module "media/X.h" counts like "platform/media/X.h".
    if (startsWith(path, folder) || (room == "platform" && startsWith(path, module.name + "/"))) {
        return true;
    }
    // Otherwise the include is a library header only this module may use, for example
    // "QNetworkReply" for web.
    return std::any_of(module.headers.begin(), module.headers.end(),
                       [&path](const std::string& prefix) { return startsWith(path, prefix); });
}

}  // namespace

// A room may include only rooms at or before its own place in this list; the other checks take
// their ranks and library names from it.
const std::vector<std::string>& roomOrder() {
    static const std::vector<std::string> order = {
        "kit",   "crash",  "platform", "foundation", "widgets", "sky",   "services",
        "world", "alarms", "calendar", "calendarui", "prefs",   "shell", "app",
    };
    return order;
}

// Five independent checks run on every include, so one include can yield several faults.
std::vector<LayeringFault> findLayeringFaults(const fs::path& sourceRoot) {
    std::vector<LayeringFault> faults;
    for (const std::string& room : roomOrder()) {
        for (const Include& inc : includesOf(sourceRoot, room)) {
            const std::string where = inc.file + ":" + std::to_string(inc.line);
            const std::string named = roomNamed(inc.path);
            // Same-room includes pass because equal ranks are allowed. Non-room includes are
            // skipped because named is empty. For example, sky (5) including "services/Y.h" (6) is
            // a fault.
            if (!named.empty() && rankOf(named) > rankOf(room)) {
                faults.push_back({where, room + " includes " + named +
                                             ", a room listed after it (\"" + inc.path + "\")"});
            }
            // Includes of platform/linux/ are allowed only from shell, from app and from files
            // already inside src/platform/linux/.
            if (inc.path.rfind(kLinux, 0) == 0 && room != "shell" && room != "app" &&
                !inLinuxFolder(inc.file)) {
                faults.push_back({where, room + " includes the Linux adapters (\"" + inc.path +
                                             "\"): only shell and app assemble them"});
            }
            // Catches platform sources outside linux/ that write the adapters' path relative to
            // platform, which the earlier check, looking for the full prefix, would miss.
            if (room == "platform" && !inLinuxFolder(inc.file) &&
                inc.path.rfind("linux/", 0) == 0) {
                faults.push_back({where, "platform reaches into its linux/ folder (\"" + inc.path +
                                             "\"): the seam's stand-in must not"});
            }
            if ((room == "kit" || room == "crash") && isQtHeader(inc.path)) {
                faults.push_back({where, room + " includes a Qt header (\"" + inc.path +
                                             "\"): the kits are standard C++"});
            }
            // Each module is checked separately, so a header matching the prefixes of two modules
            // gives two faults.
            for (const ProgramModule& module : programModules()) {
                if (reachesIntoModule(module, room, inc.file, inc.path)) {
                    faults.push_back({where, "\"" + inc.path + "\" belongs to the " + module.name +
                                                 " module: only " + module.loader +
                                                 " loads it, at first use"});
                }
            }
        }
    }
    return faults;
}

// Reads the first backticked name of the first cell of each row. Rows with no backticks, and the
// platform/linux row, add nothing.
std::vector<std::string> documentedRoomOrder(const fs::path& sourceRoot) {
    std::vector<std::string> rooms;
    const std::string text = readText(sourceRoot / "docs" / "ARCHITECTURE.md");
    for (const std::string& row : tableAfter(text, "## Rooms and their order")) {
        const std::vector<std::string> names = quotedNames(firstCell(row));
        if (!names.empty() && names.front() != "platform/linux") {
            rooms.push_back(names.front());
        }
    }
    return rooms;
}

std::vector<LayeringFault> findUnexplainedPrefixes(const fs::path& sourceRoot) {
    // The usual abbreviations of a technology, which the glossary does not list.
    std::set<std::string> known = {"DBus", "X11", "Xcb", "Gst", "URL", "SDK", "JSON"};
    const std::string text = readText(sourceRoot / "docs" / "ARCHITECTURE.md");
    for (const std::string& row : tableAfter(text, "## Glossary of inherited names")) {
        for (const std::string& name : quotedNames(firstCell(row))) {
            known.insert(name);
        }
    }
    // Whether `prefix` is one known name or several in a row (TRL + URL).
    const std::function<bool(const std::string&)> explained = [&](const std::string& prefix) {
        if (prefix.empty()) {
            return true;
        }
        for (const std::string& name : known) {
            if (startsWith(prefix, name) && explained(prefix.substr(name.size()))) {
                return true;
            }
        }
        return false;
    };
    // capitals takes the run of capitals before a capitalised word and needs at least two
    // capitals, so "XYZWindow" gives "XYZ" but "SunWindow" gives nothing. small takes a lowercase
    // start, so "qtWindow" gives "qt".
    static const std::regex capitals("^([A-Z]+)[A-Z][a-z]");
    static const std::regex small("^([a-z]+)[A-Z]");
    std::vector<LayeringFault> faults;
    std::vector<fs::path> headers;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot / "src")) {
        if (entry.is_regular_file() && entry.path().extension() == ".h") {
            headers.push_back(entry.path());
        }
    }
    std::sort(headers.begin(), headers.end());
    for (const fs::path& header : headers) {
        const std::string name = header.stem().string();
        bool technology = false;
        // Skipped because capitals would split them wrongly: "DBusClient" would give "D".
        for (const char* word : {"DBus", "X11", "Xcb", "Gst"}) {
            technology = technology || startsWith(name, word);
        }
        std::smatch m;
        if (technology ||
            !(std::regex_search(name, m, capitals) || std::regex_search(name, m, small))) {
            continue;
        }
        // m comes from capitals when it matched, otherwise from small, because of the
        // short-circuit above.
        if (!explained(m[1])) {
            faults.push_back({fs::relative(header, sourceRoot).generic_string(),
                              "the prefix \"" + m[1].str() +
                                  "\" is not in the glossary of docs/ARCHITECTURE.md"});
        }
    }
    return faults;
}

std::vector<LayeringFault> findSubdirectoryOrderFaults(const fs::path& sourceRoot) {
    std::vector<LayeringFault> faults;
    // The top-level file writes "src/sky" and the tests file writes "sky". A call in the other
    // form is ignored, because m[1].matched must equal prefixed.
    static const std::regex call(R"(^\s*add_subdirectory\s*\(\s*(src/)?([a-z]+)\s*\))");
    for (const auto& [file, prefixed] :
         {std::pair<std::string, bool>{"CMakeLists.txt", true},
          std::pair<std::string, bool>{"tests/CMakeLists.txt", false}}) {
        std::ifstream in(sourceRoot / file);
        std::string text;
        int number = 0;
        // Reset for each file, so the two files are checked separately.
        int lastRank = -1;
        std::string lastRoom;
        while (std::getline(in, text)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(text, m, call) || m[1].matched != prefixed) {
                continue;
            }
            const std::string room = m[2];
            const int rank = rankOf(room);
            // Names that are no room, such as "tests", take no part in the order.
            if (rank < 0) {
                continue;
            }
            // Compares with the highest rank seen so far, not the previous line. For kit, sky,
            // platform, services, only platform (2 < 5) is reported, as coming after sky.
            if (rank < lastRank) {
                faults.push_back({file + ":" + std::to_string(number),
                                  room + " comes after " + lastRoom +
                                      ", a room listed after it in the documented order"});
            }
            lastRank = std::max(lastRank, rank);
            // lastRoom follows the room holding the highest rank, so the message names the room
            // that was actually passed.
            if (rank == lastRank) {
                lastRoom = room;
            }
        }
    }
    return faults;
}

std::map<std::string, std::set<std::string>> includedLibraries(const fs::path& sourceRoot) {
    std::map<std::string, std::set<std::string>> out;
    for (const std::string& room : roomOrder()) {
        if (!fs::is_directory(sourceRoot / "src" / room)) {
            continue;
        }
        // Every room with a folder gets an entry, even if it includes no other room.
        std::set<std::string>& libs = out[room];
        for (const Include& inc : includesOf(sourceRoot, room)) {
            if (inLinuxFolder(inc.file)) {
                continue;  // the Linux library's own sources
            }
            // The else keeps an adapter include from also counting as the platform room itself.
            if (inc.path.rfind(kLinux, 0) == 0) {
                libs.insert("talvor_platform_linux");
            } else if (const std::string named = roomNamed(inc.path);
                       !named.empty() && named != room) {
                libs.insert(libraryOf(named));
            }
        }
    }
    return out;
}

std::map<std::string, std::set<std::string>> linkedLibraries(const fs::path& sourceRoot) {
    std::map<std::string, std::set<std::string>> out;
    // Captures the target and every argument up to the first ')'.
    static const std::regex call(R"(target_link_libraries\s*\(\s*([A-Za-z0-9_]+)([^)]*)\))");
    // \b stops at word edges, so it takes "talvor" or "talvor_x" and not longer identifiers that
    // merely contain them.
    static const std::regex library(R"(\btalvor(_[a-z_]+)?\b)");
    for (const std::string& room : roomOrder()) {
        const fs::path file = sourceRoot / "src" / room / "CMakeLists.txt";
        if (!fs::is_regular_file(file)) {
            continue;
        }
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string cmake = text.str();
        // What each target of the file links; a target of the file's own that gathers rooms
        // for another (the program's rooms) stands for what it links, a room's archive for
        // the room.
        std::map<std::string, std::set<std::string>> links;
        for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), call);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1];
            const std::string args = (*it)[2];
            for (auto lib = std::sregex_iterator(args.begin(), args.end(), library);
                 lib != std::sregex_iterator(); ++lib) {
                std::string name = lib->str();
                // "talvor_sky_archive" counts as "talvor_sky", so linking a room's archive counts
                // as linking the room.
                if (const std::string archive = "_archive";
                    name.size() > archive.size() && name.ends_with(archive)) {
                    name.resize(name.size() - archive.size());
                }
                // A target naming itself in its own arguments adds nothing.
                if (name != target) {
                    links[target].insert(name);
                }
            }
        }
        const std::string self = libraryOf(room);
        std::set<std::string>& libs = out[room];
        std::set<std::string> seen;
        // Walks the links from the room's library. A name that is itself a target of this file is
        // replaced by what it links, and any other name is recorded. seen stops repeats and
        // cycles.
        const std::function<void(const std::string&)> add = [&](const std::string& target) {
            for (const std::string& name : links[target]) {
                if (name != self && seen.insert(name).second) {
                    if (links.count(name) != 0) {
                        add(name);
                    } else {
                        libs.insert(name);
                    }
                }
            }
        };
        // If the file has no target_link_libraries call for the room's own library, the room's set
        // stays empty.
        add(self);
    }
    return out;
}

}  // namespace talvor::test
