/*
 * Reads request text strictly: bad input is refused whole, never half used.
 */
#include "host/gallery/gallery_request.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

namespace host {

using nlohmann::json;

bool ParseQueryCount(const std::string& text, size_t& value) {
  // The whole text, digits alone: std::stoul would read "5x" and " 5" as 5, and "-1" as the
  // largest count there is.
  size_t count = 0;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, count);
  // An empty text or a number too large for size_t sets problem; "5x" stops at the x, short of
  // end. value is written only on success, so a caller's default survives a refusal.
  if (problem != std::errc() || stop != end) return false;
  value = count;
  return true;
}

std::optional<std::vector<std::string>> ParseBodyIds(const std::string& body, std::string& error) {
  // With exceptions off, broken JSON gives a discarded value, which is no object and fails the
  // next test.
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
  // An empty array is accepted and gives an empty list, not nullopt.
  return ids;
}

}  // namespace host
