/*
 * Checks the raw text of an XML property list against nesting and entry limits without building
 * anything. A single forward pass finds each '<', skips comments, CDATA, processing instructions
 * and the DOCTYPE, and reads the rest as tags. Opening array and dict tags push onto a stack of
 * open containers, and their closing tags pop it. Each opening tag inside an array, and each key
 * inside a dictionary, adds one to the innermost container and to a running total. Depth is
 * refused at once, an over-full container when it closes or the text ends, and the total only
 * after the whole scan.
 */
#include "kit/PropertyListBounds.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace talvor::kit {
namespace {

// One array or dictionary still open during the scan, with the entries seen in it so far.
struct OpenContainer {
    bool dictionary = false;
    std::uint64_t entries = 0;
};

// Builds the refusal for one container, for example 100,001 entries against a maxEntries of
// 100,000; the count also goes in the refusal's entries field.
PropertyListRefusal tooManyEntries(std::uint64_t entries, const PropertyListLimits& limits) {
    return {PropertyListRefusal::Reason::TooManyEntries,
            "an array or dictionary of " + std::to_string(entries) + " entries, more than the " +
                std::to_string(limits.maxEntries) + " allowed",
            entries};
}

}  // namespace

PropertyListRefusal tooManyEntriesInAll(std::uint64_t entries, std::uint64_t limit) {
    return {PropertyListRefusal::Reason::TooManyEntries,
            std::to_string(entries) +
                " entries in all its arrays and dictionaries, more than the " +
                std::to_string(limit) + " allowed",
            entries};
}

std::optional<PropertyListRefusal> checkXmlPropertyList(std::string_view data,
                                                        const PropertyListLimits& limits) {
    // Returns the position just past the first `marker` at or after `from`, or the end of the text
    // when the marker never comes, so an unclosed comment or CDATA ends the scan.
    auto skipPast = [&](std::size_t from, std::string_view marker) {
        const std::size_t at = data.find(marker, from);
        return at == std::string_view::npos ? data.size() : at + marker.size();
    };
    std::vector<OpenContainer> open;
    // The level (1-based) of the first container found beyond maxEntries: its entries are
    // still counted to its end, so that the refusal can say how many it holds.
    std::size_t overLevel = 0;
    std::uint64_t total = 0;
    std::size_t p = 0;
    while ((p = data.find('<', p)) != std::string_view::npos) {
        const std::string_view rest = data.substr(p);
        if (rest.starts_with("<!--")) {
            p = skipPast(p + 4, "-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            p = skipPast(p + 2, "?>");
            continue;
        }
        // A DOCTYPE with an internal subset, a '[' before its first '>', is skipped to the "]>"
        // that closes the subset; one without is skipped past its '>'.
        if (rest.starts_with("<!")) {
            const std::size_t gt = std::min(data.find('>', p), data.size());
            const std::size_t subset = std::min(data.find('[', p), data.size());
            p = subset < gt ? skipPast(subset, "]>") : std::min(gt + 1, data.size());
            continue;
        }
        // A NUL ends the name, as it ends libplist's C-string copy of it.
        std::size_t nameEnd = p + 1;
        // For a NUL byte strchr returns the set's own terminator, so the name stops there too.
        while (nameEnd < data.size() && std::strchr(" \t\r\n<>", data[nameEnd]) == nullptr) {
            ++nameEnd;
        }
        std::size_t close = nameEnd;
        while (close < data.size() && data[close] != '<' && data[close] != '>') {
            ++close;
        }
        // With no '>' before the next '<' or the end, nothing is taken as a tag and the scan
        // resumes at that '<'.
        if (close == data.size() || data[close] == '<') {
            p = close;  // libplist refuses a tag without '>'
            continue;
        }
        std::string_view name = data.substr(p + 1, nameEnd - p - 1);
        // Self-closing, as in <array/> or <array />; such a container is counted as an entry of
        // its parent but never pushed. In <array/> the slash is read into the name, since only
        // whitespace, '<' and '>' end it.
        const bool empty = data[close - 1] == '/';
        if (name.ends_with('/')) {
            name.remove_suffix(1);
        }
        p = close + 1;
        // Either closing name pops the innermost container whatever its kind; a close with nothing
        // open is ignored.
        if (name == "/array" || name == "/dict") {
            if (!open.empty()) {
                // The container being closed is the first one found over maxEntries, and its count
                // is now complete. For example, with maxEntries 2, an <array> with three <string>
                // children sets overLevel to 1 at the third, and </array> returns a refusal
                // holding 3.
                if (open.size() == overLevel) {
                    return tooManyEntries(open.back().entries, limits);
                }
                open.pop_back();
            }
            continue;
        }
        if (name.starts_with('/')) {
            continue;
        }
        // Values do not nest, so every opening tag is an element of the innermost container;
        // a dictionary's entries are counted by their keys.
        if (!open.empty() && (!open.back().dictionary || name == "key")) {
            ++total;
            // Only the first over-full container is recorded; later ones still add to the total.
            if (++open.back().entries > limits.maxEntries && overLevel == 0) {
                overLevel = open.size();
            }
        }
        if (!empty && (name == "array" || name == "dict")) {
            // A negative maxDepth is taken as 0, refusing any array or dictionary; with 256, a new
            // one is refused while 256 are already open.
            if (open.size() >= static_cast<std::size_t>(std::max(limits.maxDepth, 0))) {
                return PropertyListRefusal{PropertyListRefusal::Reason::TooDeep,
                                           "arrays and dictionaries nested more than " +
                                               std::to_string(limits.maxDepth) + " deep"};
            }
            open.push_back({name == "dict", 0});
        }
    }
    // The over-full container was never closed, so it is reported with the entries seen up to the
    // end of the text.
    if (overLevel != 0) {
        return tooManyEntries(open[overLevel - 1].entries, limits);
    }
    // The total is tested only after the scan, and only when the reader sets maxTotalEntries.
    if (limits.maxTotalEntries && total > *limits.maxTotalEntries) {
        return tooManyEntriesInAll(total, *limits.maxTotalEntries);
    }
    return std::nullopt;
}

}  // namespace talvor::kit
