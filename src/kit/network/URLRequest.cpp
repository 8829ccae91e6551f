/*
 * Keeps HTTP header fields as an ordered list of name and value pairs whose names match without
 * regard to ASCII letter case. Setting a field replaces its value, adding one joins it to the old
 * value with a comma, and removing drops every spelling of the name.
 */
#include "kit/network/URLRequest.h"

#include <algorithm>

#include "kit/ProtocolText.h"

namespace talvor::kit {

// The lengths are compared first, so std::equal never reads past the end of b.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    for (const auto& [key, value] : fields_) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

void HTTPHeaderFields::setValue(std::string name, std::string value) {
    for (auto& field : fields_) {
        if (equalsIgnoringCase(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

void HTTPHeaderFields::addValue(std::string name, const std::string& value) {
    for (auto& field : fields_) {
        if (equalsIgnoringCase(field.first, name)) {
            // Example: "Accept: a" then addValue("ACCEPT", "b") gives "a, b", kept under the first
            // spelling of the name.
            field.second += ", " + value;
            return;
        }
    }
    fields_.emplace_back(std::move(name), value);
}

void HTTPHeaderFields::remove(std::string_view name) {
    std::erase_if(fields_,
                  [name](const auto& field) { return equalsIgnoringCase(field.first, name); });
}

}  // namespace talvor::kit
