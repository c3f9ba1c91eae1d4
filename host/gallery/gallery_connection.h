// The gallery's connections, read with limits a client cannot stretch. cpp-httplib alone waits
// for each piece of a request only so long, so a client sending a byte a second keeps a handler
// for ever, and a request line without an end grows without bound: here the whole of a request,
// head and body, has to arrive within a time and within a size, however it trickles in.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace host {

struct RequestLimits {
  std::chrono::milliseconds arrival;  // from a request's first byte to its last
  size_t bytes;                       // head and body together
};

class GalleryHttpServer : public httplib::Server {
public:
  explicit GalleryHttpServer(RequestLimits limits) : limits_(limits) {}

  // From a handler: the connection ends once this answer is sent, so that a body left unread is
  // never taken for the next request.
  static void CloseAfterAnswer();

  // After binding: room for as many connections as the system allows to wait for their accept.
  // cpp-httplib leaves room for five, so that a burst of connections has the next ones, the
  // user's among them, wait a second or more for the system to try again.
  void WidenBacklog();

  // Ends listening whether or not the listener has begun: cpp-httplib's own stop() does nothing
  // until then, and the listener that begins after it waits for a connection for ever.
  void StopListening();

private:
  bool process_and_close_socket(socket_t sock) override;
  const RequestLimits limits_;
};

}  // namespace host
