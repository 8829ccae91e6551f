#include "crash/WRKHomeFolders.h"

#include "crash/WRKFile.h"
#include "kit/KitPaths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvor::crash {
namespace {

void addHome(std::vector<std::string>& homes, std::string home) {
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    if (home.size() > 1 && home.front() == '/' &&
        std::find(homes.begin(), homes.end(), home) == homes.end()) {
        homes.push_back(std::move(home));
    }
}

// A byte that can go on a file or folder name (any byte of a UTF-8 sequence too).
bool isNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (std::isalnum(byte) != 0) || c == '.' || c == '_' || c == '-';
}

bool isHexDigit(char c) {
    return WRKNybbleFromChar(c) != 255;
}

// Whether a path can begin at `i` (a '/'): not inside a longer path or a name, but after a
// URL's "//" ("file:///home/...") and after the record writer's escape of a control
// character ("\u000a/home/...", a line break).
bool beginsPath(std::string_view text, std::size_t i) {
    if (i == 0) {
        return true;
    }
    const char before = text[i - 1];
    if (before == '/') {
        return i >= 3 && text[i - 2] == '/' && text[i - 3] == ':';
    }
    if (i >= 6 && text[i - 6] == '\\' && text[i - 5] == 'u' &&
        std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i - 4),
                    text.begin() + static_cast<std::ptrdiff_t>(i), isHexDigit)) {
        return true;
    }
    return !isNameByte(before) && before != '~';
}

// Whether a home folder's name ends at `end`: the text goes on into it ('/') or into what
// follows a path (a quote, a space, punctuation, a sentence's full stop), not into a longer
// name ("/home/al+old", "/home/al.bak").
bool endsName(std::string_view text, std::size_t end) {
    if (end == text.size()) {
        return true;
    }
    const char after = text[end];
    if (after == '.') {
        const std::size_t next = end + 1;
        return next == text.size() || std::isspace(static_cast<unsigned char>(text[next])) != 0 ||
               text[next] == '"' || text[next] == '\'' || text[next] == ')' || text[next] == '\\';
    }
    return !isNameByte(after) && after != '+' && after != '@' && after != '~';
}

std::string replaceHomes(std::string_view text, const std::vector<std::string>& homes,
                         bool& changed) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t matched = 0;
        if (text[i] == '/' && beginsPath(text, i)) {
            for (const std::string& home : homes) {
                if (text.substr(i, home.size()) == home && endsName(text, i + home.size())) {
                    matched = home.size();
                    break;
                }
            }
        }
        if (matched > 0) {
            out += '~';
            i += matched;
            changed = true;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> WRKHomeFolders() {
    std::vector<std::string> homes;
    if (const char* home = std::getenv("HOME"); home != nullptr) {
        addHome(homes, home);
    }
    if (const std::optional<std::filesystem::path> account = kit::accountHomeFolder()) {
        addHome(homes, account->string());
    }
    for (std::size_t i = 0, named = homes.size(); i < named; ++i) {
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(homes[i], error);
        if (!error) {
            addHome(homes, resolved.string());
        }
    }
    // "/home/alice" before "/home/al".
    std::stable_sort(homes.begin(), homes.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    return homes;
}

const std::vector<std::string>& WRKHomeFoldersOfRun() {
    static const std::vector<std::string> homes = WRKHomeFolders();
    return homes;
}

std::string WRKWithoutHomeFolders(std::string_view text, const std::vector<std::string>& homes) {
    if (homes.empty()) {
        return std::string(text);
    }
    bool changed = false;
    const std::string plain = replaceHomes(text, homes, changed);
    // Then each quoted run of hex digits: decoded, and written again only where a home was
    // in it, so that every other hex text (build ids) stays exactly as it was.
    std::string out;
    out.reserve(plain.size());
    std::size_t copied = 0;
    for (std::size_t open = plain.find('"'); open != std::string::npos;
         open = plain.find('"', open + 1)) {
        std::size_t close = open + 1;
        while (close < plain.size() && isHexDigit(plain[close])) {
            ++close;
        }
        const std::size_t digits = close - open - 1;
        if (close >= plain.size() || plain[close] != '"' || digits == 0 || digits % 2 != 0) {
            continue;
        }
        std::string decoded;
        decoded.reserve(digits / 2);
        for (std::size_t d = open + 1; d < close; d += 2) {
            decoded += static_cast<char>((WRKNybbleFromChar(plain[d]) << 4) |
                                         WRKNybbleFromChar(plain[d + 1]));
        }
        bool inside = false;
        const std::string redacted = replaceHomes(decoded, homes, inside);
        if (inside) {
            out.append(plain, copied, open + 1 - copied);
            for (const char c : redacted) {
                char hex[2];
                WRKHexFromByte(static_cast<unsigned char>(c), hex);
                out.append(hex, 2);
            }
            copied = close;
        }
        open = close;
    }
    out.append(plain, copied, std::string::npos);
    return out;
}

}  // namespace talvor::crash
