// Who the gallery answers: requests to this machine's own names for it, by the methods the page
// uses, with the run's token wherever anything of the camera's is read or changed, and with a body
// only where a change takes one, of a size it takes. All of it is checked from the request's head,
// before a byte of a body is read.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string>

namespace host {

constexpr char kGalleryLoopback[] = "127.0.0.1";

class GalleryAccess {
public:
  static constexpr char kTokenHeader[] = "X-Camhost-Token";
  // The largest body a change takes: an import of every picture on a card of tens of thousands.
  static constexpr size_t kMaxBodyBytes = 1u << 20;

  explicit GalleryAccess(std::string token) : token_(std::move(token)) {}

  const std::string& token() const { return token_; }
  int port() const { return port_; }
  // Once bound, before the first request: only requests addressed to this port are answered.
  void Listening(int port) { port_ = port; }

  // Whether the request may be answered; when not, the refusal is in response.
  bool Allowed(const httplib::Request& request, httplib::Response& response) const;
  // Allowed, and a body of a size a change takes. A refused request's connection is closed after
  // the answer, so that what the client sends after it is never read.
  bool Admitted(const httplib::Request& request, httplib::Response& response) const;

private:
  const std::string token_;
  int port_ = 0;
};

}  // namespace host
