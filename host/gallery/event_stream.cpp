/*
 * Streams import progress over one long response: each provider call waits until there is news or
 * the keep-alive deadline passes, then writes one event or one comment.
 */
#include "host/gallery/event_stream.h"

#include <memory>
#include <optional>
#include <string>

#include "host/gallery/gallery_response.h"

namespace host {

void EventStream::Serve(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  // Shared with the provider, which still runs after Serve returns; it starts empty, one for each
  // stream.
  auto seen = std::make_shared<std::optional<uint64_t>>();
  response.set_chunked_content_provider(
      "text/event-stream", [this, seen](size_t, httplib::DataSink& sink) {
        const ImportProgress::News news =
            progress_.WaitForNews(*seen, std::chrono::steady_clock::now() + kKeepAlive);
        if (news.stopped) {
          sink.done();
          return false;
        }
        const std::string message =
            news.state ? "data: " + DumpJson(*news.state) + "\n\n" : ": still here\n\n";
        return sink.write(message.data(), message.size());
      });
}

}  // namespace host
