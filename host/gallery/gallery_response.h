// The gallery's JSON answers: how every part of it writes one.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace host {

// Names are bytes from the camera: anything that is not UTF-8 is sent as U+FFFD.
std::string DumpJson(const nlohmann::json& value);
void SendJson(httplib::Response& response, int status, const nlohmann::json& body);
void SendError(httplib::Response& response, int status, const std::string& message);

}  // namespace host
