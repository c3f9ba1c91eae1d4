// Who the gallery answers, checked on request heads alone: the hostile ones a browser would never
// send, and the near misses of the ones it does.
#include "host/gallery/gallery_access.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// kHost and several Host headers in the table spell this number out, so they have to change with
// it.
constexpr int kPort = 8123;
// The wrong tokens in the table are made from this one: altered in the last character, cut to 32
// characters, or one character longer.
const std::string kToken(64, 'a');
const std::string kHost = "127.0.0.1:8123";

// One request head and the verdict expected for it. Nothing is added to the headers listed, so a
// row without Host really sends none.
struct AccessCase {
  const char* what;
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;  // 0: admitted
};

// A change to the import, with the token, of a body of the given length.
AccessCase ChangeOfLength(const char* what, const std::string& length, int status) {
  // Host and token are right here, which leaves the length alone to decide the status.
  return {what,
          "POST",
          "/api/import",
          {{"Host", kHost}, {"X-Camhost-Token", kToken}, {"Content-Length", length}},
          status};
}

// Each request is filled in by hand and put to Admitted directly, with no server or socket. A
// wrong or missing Host or token gives 403, another method 405, a body over the limit 413, and a
// malformed length, a chunked body or a read with a body 400. The preflight row has no token and
// still expects 405, so the method has to be judged before the token.
TEST(GalleryAccessTest, OnlyThisMachinesNamesTheTokenAndBodiesOfAChangesSizeAreAdmitted) {
  const std::string tokenOneOff = std::string(63, 'a') + "b";
  // Taken from the limit itself, so the two rows follow it when it changes: exactly the limit is
  // admitted, one byte more is not.
  const std::string largest = std::to_string(host::GalleryAccess::kMaxBodyBytes);
  const std::string tooLarge = std::to_string(host::GalleryAccess::kMaxBodyBytes + 1);
  const std::vector<AccessCase> cases = {
      {"the page by address", "GET", "/", {{"Host", kHost}}, 0},
      {"the page by name", "GET", "/", {{"Host", "localhost:8123"}}, 0},
      {"no Host", "GET", "/", {}, 403},
      {"another site's name", "GET", "/", {{"Host", "camera.example:8123"}}, 403},
      {"this address as a prefix", "GET", "/", {{"Host", "127.0.0.1:8123.example"}}, 403},
      {"no port", "GET", "/", {{"Host", "127.0.0.1"}}, 403},
      {"another port", "GET", "/", {{"Host", "127.0.0.1:81234"}}, 403},
      {"the name in capitals", "GET", "/", {{"Host", "LOCALHOST:8123"}}, 403},
      {"an address of the name", "GET", "/", {{"Host", "[::1]:8123"}}, 403},
      {"a preflight", "OPTIONS", "/api/import", {{"Host", kHost}}, 405},
      {"a put", "PUT", "/api/import", {{"Host", kHost}, {"X-Camhost-Token", kToken}}, 405},
      {"the list without token", "GET", "/api/pictures", {{"Host", kHost}}, 403},
      {"the list with the token",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", kToken}},
       0},
      {"a token one off",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", tokenOneOff}},
       403},
      {"the token's start",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", kToken.substr(0, 32)}},
       403},
      {"the token and more",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", kToken + "a"}},
       403},
      {"the token as a cookie",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"Cookie", "X-Camhost-Token=" + kToken}},
       403},
      {"a change of the page's address", "POST", "/", {{"Host", kHost}}, 403},
      {"a change without token",
       "POST",
       "/api/import",
       {{"Host", kHost}, {"Content-Length", "10"}},
       403},
      ChangeOfLength("a change", "10", 0),
      ChangeOfLength("the largest change", largest, 0),
      ChangeOfLength("a change too large", tooLarge, 413),
      ChangeOfLength("a length past 64 bits", "18446744073709551616", 400),
      ChangeOfLength("a signed length", "+10", 400),
      ChangeOfLength("a negative length", "-1", 400),
      ChangeOfLength("a length in hex", "0x10", 400),
      ChangeOfLength("a length and more", "10 10", 400),
      ChangeOfLength("an empty length", "", 400),
      {"a chunked change",
       "POST",
       "/api/import",
       {{"Host", kHost}, {"X-Camhost-Token", kToken}, {"Transfer-Encoding", "chunked"}},
       400},
      {"a chunked change with a length",
       "POST",
       "/api/import",
       {{"Host", kHost},
        {"X-Camhost-Token", kToken},
        {"Transfer-Encoding", "chunked"},
        {"Content-Length", "10"}},
       400},
      {"a read with a body",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", kToken}, {"Content-Length", "5"}},
       400},
      {"a read with an empty body",
       "GET",
       "/api/pictures",
       {{"Host", kHost}, {"X-Camhost-Token", kToken}, {"Content-Length", "0"}},
       0},
  };
  host::GalleryAccess access(kToken);
  // The port has to be known before the first request, as a Host is admitted only with this port
  // in it.
  access.Listening(kPort);
  for (const AccessCase& accessCase : cases) {
    // Names the row in a failure's message; the checks below are EXPECTs, so one wrong row does
    // not hide those after it.
    SCOPED_TRACE(accessCase.what);
    httplib::Request request;
    request.method = accessCase.method;
    request.path = accessCase.path;
    bool hasBody = false;
    for (const auto& [name, value] : accessCase.headers) {
      request.headers.emplace(name, value);
      // The header's presence counts, not its value: the row with length 0 has a body by this
      // test, but it is admitted and so expects no Connection header. The names are compared
      // exactly, so a new row must spell them this way.
      hasBody = hasBody || name == "Content-Length" || name == "Transfer-Encoding";
    }
    httplib::Response response;
    const bool admitted = access.Admitted(request, response);
    EXPECT_EQ(admitted, accessCase.status == 0);
    // A refusal must leave the complete answer in the response, a status and a body with an
    // "error" key; for an admitted request neither is checked.
    if (accessCase.status != 0) {
      EXPECT_EQ(response.status, accessCase.status);
      EXPECT_NE(response.body.find("\"error\""), std::string::npos) << response.body;
    }
    // A refused body is never read: its connection ends with the answer.
    EXPECT_EQ(response.get_header_value("Connection"), !admitted && hasBody ? "close" : "");
  }
}

}  // namespace
