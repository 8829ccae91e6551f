#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

// What one property-list document may hold, shared by the kit's and the Qt side's readers:
// both refuse a document beyond these bounds while reading it, before building its values.
namespace talvor::kit {

// Entries of one array or dictionary that a document may hold unless its reader says
// otherwise: far above any list the program keeps (the bundled location table has some 2,400
// rows, the settings a few hundred keys), and low enough that libplist's XML reader, which
// looks every key up before adding it, reads a document at the limit in a fraction of a
// second. A million keys took it half a minute, at every start and again at the quit.
inline constexpr std::uint64_t kPropertyListMaxEntries = 100'000;

struct PropertyListLimits {
    // Arrays and dictionaries inside one another, the outermost counted.
    int maxDepth = 256;
    // Entries of any one array or dictionary (a dictionary's entry: a key and its value).
    std::uint64_t maxEntries = kPropertyListMaxEntries;
    // Entries of all of them together, when the reader bounds the whole document too: a
    // document of many containers each just within maxEntries costs as much as one beyond.
    // In a binary list a shared container counts once.
    std::optional<std::uint64_t> maxTotalEntries = std::nullopt;
};

// Why a document was refused, with a sentence for a log.
struct PropertyListRefusal {
    enum class Reason {
        Damaged,         // not a property list, or one with broken structure
        TooDeep,         // nested beyond maxDepth
        TooManyEntries,  // a container beyond maxEntries, or all of them beyond maxTotalEntries
        TooLarge,        // shared objects that would expand far beyond the file's size
    };
    Reason reason = Reason::Damaged;
    std::string message;
    // TooManyEntries: how many entries the container holds (in XML, as far as it is closed),
    // or all of them together.
    std::uint64_t entries = 0;
};

// The refusal of a document whose arrays and dictionaries hold `entries` in all, more than
// `limit`.
PropertyListRefusal tooManyEntriesInAll(std::uint64_t entries, std::uint64_t limit);

// Scans the text of an XML property list for nesting and entries beyond `limits`, as
// libplist's reader will see them; nullopt when within. Linear, and it builds nothing, so
// a document beyond the limits is refused before libplist's tree is made. Comments, CDATA,
// processing instructions and the DOCTYPE are skipped the way libplist skips them.
std::optional<PropertyListRefusal> checkXmlPropertyList(std::string_view text,
                                                        const PropertyListLimits& limits);

}  // namespace talvor::kit
