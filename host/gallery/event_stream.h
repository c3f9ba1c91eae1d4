// The import's progress as a stream of server-sent events: the state at once, then each change,
// and a comment at least every kKeepAlive so that a dead connection is noticed. The stream ends
// when the server stops.
#pragma once

#include <httplib.h>

#include <chrono>

#include "host/gallery/import_progress.h"

namespace host {

class EventStream {
public:
  static constexpr auto kKeepAlive = std::chrono::seconds(15);

  explicit EventStream(ImportProgress& progress) : progress_(progress) {}

  // Answers with the stream, which goes on after the handler returns.
  void Serve(httplib::Response& response);

private:
  ImportProgress& progress_;
};

}  // namespace host
