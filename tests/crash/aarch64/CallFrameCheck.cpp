// Every call-frame row of the aarch64 C library against readelf's reading of its file
// (argument: that output), run under qemu-user. Vector-register columns are not compared.
#include <link.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "crash/WRKDwarf.h"
#include "crash/WRKPlatform.h"
// No crash context here: the diagnostic log is silent.
namespace talvor::crash {
// The capture's file log and level are stubbed so that nothing is written during the check; the
// minimum level stays 1 whatever is set.
void WRKSDKFileLog(int, const char*, ...) {}
int WRKSDKLogMinimumLevel() {
    return 1;
}
void WRKSDKLogSetMinimumLevel(int) {}
}  // namespace talvor::crash
using namespace talvor::crash;
// Gives a DWARF column number readelf's label for it: 31 becomes "sp", 30 becomes "ra", and 29
// becomes "x29".
static std::string name(std::uint64_t c) {
    return c == 31 ? "sp" : c == 30 ? "ra" : "x" + std::to_string(c);
}
// Writes the offset with an explicit sign, so -16 becomes "-16" and 8 becomes "+8", matching
// readelf's CFA and offset cells.
static std::string sgn(std::int64_t o) {
    return (o < 0 ? "-" : "+") + std::to_string(o < 0 ? -o : o);
}
// Renders one register rule as readelf's cell text. Unspecified and undefined both print "u", and
// an offset rule of -8 prints "c-8". Every kind not listed falls to "vexp".
static std::string cell(const WRKDwarfRule& r) {
    switch (r.kind) {
        case WRKDwarfRuleUnspecified:
        case WRKDwarfRuleUndefined:
            return "u";
        case WRKDwarfRuleSameValue:
            return "s";
        case WRKDwarfRuleOffset:
            return "c" + sgn(r.value);
        case WRKDwarfRuleValOffset:
            return "v" + sgn(r.value);
        case WRKDwarfRuleRegister:
            return "r" + std::to_string(r.value) + " (" + name(r.value) + ")";
        case WRKDwarfRuleExpression:
            return "exp";
        default:
            return "vexp";
    }
}
// Splits a readelf line on runs of spaces, but keeps a register cell together with its
// parenthesised name. For example, "u r19 (x19)" becomes {"u", "r19 (x19)"}.
static std::vector<std::string> cells(const std::string& t) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < t.size()) {
        while (at < t.size() && t[at] == ' ')
            ++at;
        if (at == t.size())
            break;
        std::size_t e = t.find(' ', at);
        e = e == std::string::npos ? t.size() : e;
        // A token followed by " (" is extended through the closing parenthesis. If no ")" is
        // found, it runs to the end of the line.
        if (e + 1 < t.size() && t[e + 1] == '(') {
            e = t.find(')', e);
            e = e == std::string::npos ? t.size() : e + 1;
        }
        out.push_back(t.substr(at, e - at));
        at = e;
    }
    return out;
}
struct Lib {
    std::uintptr_t base = 0, hdr = 0;
    WRKDwarfImageTables tables;
};
// Callback for dl_iterate_phdr. Returning 0 skips every object whose name lacks "libc.so.6".
// Returning 1 stops the walk once libc's header and segment bounds are stored.
static int find(dl_phdr_info* i, size_t, void* d) {
    if (!i->dlpi_name || !std::strstr(i->dlpi_name, "libc.so.6"))
        return 0;
    auto* l = (Lib*)d;
    l->base = i->dlpi_addr;
    for (int k = 0; k < i->dlpi_phnum; ++k)
        if (i->dlpi_phdr[k].p_type == PT_GNU_EH_FRAME) {
            l->hdr = i->dlpi_addr + i->dlpi_phdr[k].p_vaddr;
            l->tables.header = l->hdr;
            l->tables.headerEnd = l->hdr + i->dlpi_phdr[k].p_memsz;
        }
    // .eh_frame lies in the loaded segment that holds its header.
    for (int k = 0; k < i->dlpi_phnum; ++k) {
        const std::uintptr_t start = i->dlpi_addr + i->dlpi_phdr[k].p_vaddr;
        // Unsigned subtraction: together with hdr >= start, this accepts only a segment that
        // actually contains the header address.
        if (i->dlpi_phdr[k].p_type == PT_LOAD && l->hdr >= start &&
            l->hdr - start < i->dlpi_phdr[k].p_memsz)
            l->tables.frameEnd = start + i->dlpi_phdr[k].p_memsz;
    }
    return 1;
}
int main(int, char** argv) {
    WRKPlatformInitialize();  // the pipe the validated reads fall back to
    Lib lib;
    dl_iterate_phdr(find, &lib);
    // hdr stays 0 when libc, or its PT_GNU_EH_FRAME header, was not found.
    if (!lib.hdr) {
        std::puts("no libc");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "r");
    char buf[8192];
    std::vector<int> cols;
    std::uint64_t begin = 0;
    bool inFde = false, have = false;
    WRKDwarfFDE fde;
    WRKDwarfCIE cie;
    long rows = 0, diff = 0, missing = 0, fdes = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (auto at = line.find(" FDE cie="); at != std::string::npos) {
            // readelf gives pc= as a file-relative hex address; the library's load base turns it
            // into the runtime address looked up here.
            begin = std::stoull(line.substr(line.find("pc=", at) + 3), nullptr, 16);
            inFde = true;
            ++fdes;
            // Only an FDE that begins exactly at readelf's pc counts as found. Any other result
            // adds to missing, and that FDE's rows are skipped.
            have = WRKDwarfFindFDE(lib.tables, lib.base + begin, &fde, &cie) &&
                   fde.pcBegin == lib.base + begin;
            if (!have)
                ++missing;
        } else if (line.find(" CIE") != std::string::npos) {
            // A CIE line ends the current FDE, so the CIE's own rows are not compared.
            inFde = false;
        } else if (inFde && line.rfind("   LOC", 0) == 0) {
            auto names = cells(line);
            cols.clear();
            // Names start at index 2, after "LOC" and "CFA". Names other than sp, ra and xN, such
            // as vector registers, get -1.
            for (size_t i = 2; i < names.size(); ++i) {
                int c = -1;
                if (names[i] == "sp")
                    c = 31;
                else if (names[i] == "ra")
                    c = 30;
                else if (names[i][0] == 'x')
                    c = std::stoi(names[i].substr(1));
                cols.push_back(c);
            }
        } else if (inFde && have && line.size() > 17 && line[16] == ' ' &&
                   line.find_first_not_of("0123456789abcdef") == 16) {
            ++rows;
            // theirs[0] is the CFA cell, and theirs[i + 1] pairs with cols[i].
            auto theirs = cells(line.substr(17));
            WRKDwarfRegisterState st;
            std::vector<std::string> ours;
            // If no row is found, ours stays empty and the row counts as differing.
            if (WRKDwarfRowForPC(cie, fde, lib.base + std::stoull(line.substr(0, 16), nullptr, 16),
                                 &st)) {
                ours.push_back(st.cfaExpression ? "exp" : name(st.cfaRegister) + sgn(st.cfaOffset));
                for (int c : cols)
                    ours.push_back(c >= 0 ? cell(st.rules[c]) : "?");
            }
            // Columns without a register number become "?" on both sides, so they always match.
            for (size_t i = 0; i < cols.size() && i + 1 < theirs.size(); ++i)
                if (cols[i] < 0)
                    theirs[i + 1] = "?";
            if (ours != theirs) {
                // Every difference is counted, but only the first three are printed.
                if (diff++ < 3) {
                    std::printf("%s | ours:", line.c_str());
                    for (auto& c : ours)
                        std::printf(" %s", c.c_str());
                    std::puts("");
                }
            }
        }
    }
    std::printf("fdes %ld missing %ld rows %ld differing %ld\n", fdes, missing, rows, diff);
    // The exit status is nonzero when any row differs or any FDE was missing.
    return diff || missing;
}
