#include "host/gallery/gallery_access.h"

#include <charconv>
#include <cstdint>

#include "host/gallery/gallery_connection.h"
#include "host/gallery/gallery_response.h"

namespace host {
namespace {

// Compares in time that depends on the length only, so the token cannot be guessed a character
// at a time.
bool SameSecret(const std::string& given, const std::string& secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

}  // namespace

bool GalleryAccess::Allowed(const httplib::Request& request, httplib::Response& response) const {
  // A page elsewhere may get a name of its own resolved to 127.0.0.1 (DNS rebinding): only the
  // names of this machine are answered.
  const std::string host = request.get_header_value("Host");
  const std::string portText = ":" + std::to_string(port_);
  if (host != kGalleryLoopback + portText && host != "localhost" + portText) {
    SendError(response, 403,
              "this server answers to 127.0.0.1:" + std::to_string(port_) +
                  " and localhost:" + std::to_string(port_) + " only");
    return false;
  }
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    SendError(response, 405, "only GET and POST");
    return false;
  }
  // The page itself and its script and style hold nothing of the camera's: the page takes the
  // token from its address and sends it with everything it asks. Nothing else grants anything,
  // not the address's query (browsers keep it in history and logs), and not a cookie, which the
  // browser would also send to every other program listening on this machine.
  if (request.path.rfind("/api/", 0) != 0 && request.method != "POST") return true;
  if (!SameSecret(request.get_header_value(kTokenHeader), token_)) {
    SendError(response, 403,
              request.method == "POST"
                  ? "a change needs the gallery's token"
                  : "open the address camhost printed when it started: it carries the gallery's "
                    "token");
    return false;
  }
  return true;
}

bool GalleryAccess::Admitted(const httplib::Request& request, httplib::Response& response) const {
  bool admitted = Allowed(request, response);
  const bool hasBody =
      request.has_header("Transfer-Encoding") || request.has_header("Content-Length");
  if (admitted && hasBody) {
    uint64_t length = 0;
    const std::string text = request.get_header_value("Content-Length");
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The page sends a change's body whole, with its length: nothing else is needed.
    if (request.has_header("Transfer-Encoding") || problem != std::errc() ||
        end != text.data() + text.size() || (request.method != "POST" && length > 0)) {
      SendError(response, 400, "a body only with a change, and with its length");
      admitted = false;
    } else if (length > kMaxBodyBytes) {
      SendError(response, 413,
                "a change's body is at most " + std::to_string(kMaxBodyBytes) + " bytes");
      admitted = false;
    }
  }
  if (!admitted && hasBody) {
    // What the client sends after this answer is never read.
    response.set_header("Connection", "close");
    GalleryHttpServer::CloseAfterAnswer();
  }
  return admitted;
}

}  // namespace host
