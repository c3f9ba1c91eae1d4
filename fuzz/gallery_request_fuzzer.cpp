// Fuzz target: the gallery's reading of requests. The input is a query string, a newline, and a
// POST body: the query is split and decoded as the HTTP library does for the server, each value
// read as a count the way the list's offset and limit are, and the body read for the identifiers
// a change names. Nothing may crash or throw; a count read must be the decimal number its text
// writes, and a text that writes none refused; the identifiers read must be the body's "ids"
// strings, in order, and any other body refused with a reason.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/gallery/gallery_request.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// The number the text writes in decimal digits alone, if it writes one that fits.
std::optional<size_t> DecimalCount(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const size_t digit = static_cast<size_t>(c - '0');
    if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void CheckCount(const std::string& text) {
  size_t value = 12345;
  const bool read = host::ParseQueryCount(text, value);
  const std::optional<size_t> expected = DecimalCount(text);
  if (read != expected.has_value() || (read && value != *expected)) {
    Fail("ParseQueryCount(\"" + text + "\") gave " + (read ? std::to_string(value) : "no count") +
         ", not " + (expected ? std::to_string(*expected) : "no count"));
  }
}

void CheckBody(const std::string& body) {
  std::string error;
  const std::optional<std::vector<std::string>> ids = host::ParseBodyIds(body, error);
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  const bool wellFormed = parsed.is_object() && parsed.contains("ids") && parsed["ids"].is_array();
  std::vector<std::string> strings;
  bool allStrings = wellFormed;
  if (wellFormed) {
    for (const nlohmann::json& id : parsed["ids"]) {
      if (!id.is_string()) {
        allStrings = false;
        break;
      }
      strings.push_back(id.get<std::string>());
    }
  }
  if (ids.has_value() != allStrings) {
    Fail(std::string("ParseBodyIds ") + (ids ? "read identifiers from" : "refused") +
         " a body that " + (allStrings ? "names identifiers" : "names none"));
  }
  if (ids && *ids != strings) Fail("ParseBodyIds read other identifiers than the body names");
  if (!ids && error.empty()) Fail("ParseBodyIds refused a body without saying why");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string query = input.substr(0, newline);
  const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  httplib::Params params;
  httplib::detail::parse_query_text(query, params);
  for (const auto& [name, value] : params) CheckCount(value);
  CheckBody(body);
  return 0;
}
