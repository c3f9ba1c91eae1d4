/*
 * Builds the JSON answers: SendError goes through SendJson, which serialises with DumpJson.
 */
#include "host/gallery/gallery_response.h"

namespace host {

std::string DumpJson(const nlohmann::json& value) {
  // The -1 keeps it on one line; the default error handler would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SendJson(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(DumpJson(body), "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& message) {
  SendJson(response, status, {{"error", message}});
}

}  // namespace host
