// What the gallery's requests carry, read from their text: the numbers of a query string and the
// identifiers of a change's JSON body. Apart from the server so that the fuzz target reads
// requests with the server's own code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A count a query string gives (the list's offset=N, limit=N); false when the text is no count.
bool ParseQueryCount(const std::string& text, size_t& value);

// The identifiers of the body {"ids": [identifiers]}; nothing, with error set to what a user is
// told, for any other body.
std::optional<std::vector<std::string>> ParseBodyIds(const std::string& body, std::string& error);

}  // namespace host
