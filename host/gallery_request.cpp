/*
 * Turns the text of a gallery request, a count or a JSON body of identifiers, into typed values,
 * reporting bad input through the result.
 */
#include "host/gallery_request.h"

#include <exception>
#include <nlohmann/json.hpp>

namespace host {

using nlohmann::json;

bool ParseQueryCount(const std::string& text, size_t& value) {
  try {
    // Throws for no number or one too large, leaving value unchanged.
    value = std::stoul(text);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> ParseBodyIds(const std::string& body, std::string& error) {
  // The false keeps parse from throwing: broken JSON becomes a discarded value, which is not an
  // object.
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ids") || !parsed["ids"].is_array()) {
    error = "the body is {\"ids\": [identifiers]}";
    return std::nullopt;
  }
  std::vector<std::string> ids;
  for (const json& id : parsed["ids"]) {
    if (!id.is_string()) {
      error = "identifiers are strings";
      return std::nullopt;
    }
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace host
