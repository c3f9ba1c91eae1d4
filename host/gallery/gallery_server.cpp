#include "host/gallery/gallery_server.h"

#include <httplib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "host/gallery/camera_listing.h"
#include "host/gallery/event_stream.h"
#include "host/gallery/gallery_access.h"
#include "host/gallery/gallery_assets.h"
#include "host/gallery/gallery_camera.h"
#include "host/gallery/gallery_connection.h"
#include "host/gallery/gallery_request.h"
#include "host/gallery/gallery_response.h"
#include "host/gallery/import_progress.h"
#include "host/gallery/secure_random.h"
#include "host/gallery/thumbnail_cache.h"
#include "host/import/import_history.h"
#include "host/session/picture_list.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr size_t kTokenBytes = 32;
// The address carries the token after '#', which the browser never sends to any server and the
// page takes out of the address at once.
constexpr char kTokenFragment[] = "#token=";
// The whole of a request has to arrive in a few seconds, which no browser on this machine comes
// near and which a client trickling its bytes cannot stretch.
constexpr size_t kMaxHeadBytes = 64u << 10;
constexpr auto kRequestArrival = std::chrono::seconds(10);
// The largest page of the list one request gets: the page asks for the rest as it scrolls, so a
// card of any size shows its first screen at once.
constexpr size_t kMaxListPage = 1000;
constexpr size_t kDefaultListPage = 200;
// Request handlers: a connection keeps one while its request arrives, so that there are enough for
// the user's browser even while dozens of connections trickle theirs in (each for a few seconds
// at most).
constexpr size_t kHandlerThreads = 128;

std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace

// The gallery's parts, wired to the requests that reach them.
struct GalleryServer::State {
  State(std::unique_ptr<CameraSession> session, const GalleryOptions& options,
        const ImportLayout& layout, std::string token)
      : access(std::move(token)),
        progress(options.outFolder),
        camera(std::move(session), options.outFolder, layout, ImportHistory::OpenDefault(), listing,
               thumbnails, progress, options.heldBytesBeforeRefresh) {}

  void Page(const httplib::Request& request, httplib::Response& response);
  void Pictures(const httplib::Request& request, httplib::Response& response);
  void Thumbnail(const httplib::Request& request, httplib::Response& response);
  void Image(const httplib::Request& request, httplib::Response& response);
  void StartImport(const httplib::Request& request, httplib::Response& response);
  void Cancel(httplib::Response& response);
  void Delete(const httplib::Request& request, httplib::Response& response);
  void Refresh(httplib::Response& response);
  void Verify(httplib::Response& response);

  GalleryAccess access;
  CameraListing listing;
  ThumbnailCache thumbnails;
  ImportProgress progress;
  EventStream events{progress};
  GalleryHttpServer server{{kRequestArrival, kMaxHeadBytes + GalleryAccess::kMaxBodyBytes}};
  std::thread listener;
  // Last, so that it goes first: its camera tasks use the parts above.
  GalleryCamera camera;
};

namespace {

// The identifiers of a change's body, or nothing with a 400 sent.
std::optional<std::vector<std::string>> BodyIds(const httplib::Request& request,
                                                httplib::Response& response) {
  std::string error;
  std::optional<std::vector<std::string>> ids = ParseBodyIds(request.body, error);
  if (!ids) SendError(response, 400, error);
  return ids;
}

// The camera's answer, or nothing with its error sent.
std::optional<std::string> Answered(CameraAnswer answer, httplib::Response& response) {
  if (answer.status != 200) {
    SendError(response, answer.status, answer.error);
    return std::nullopt;
  }
  return std::move(answer.bytes);
}

}  // namespace

void GalleryServer::State::Page(const httplib::Request& request, httplib::Response& response) {
  const GalleryAsset* asset = FindGalleryAsset(request.path);
  if (asset == nullptr) {
    SendError(response, 404, "no such page");
    return;
  }
  std::string body(asset->body);
  response.set_header("Cache-Control", "no-store");
  // The page runs only its own script and shows only camhost's images (and the blobs it makes of
  // them), whatever a picture's name holds.
  response.set_header("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' blob:; object-src 'none'; "
                      "base-uri 'none'; frame-ancestors 'none'");
  response.set_content(body, std::string(asset->contentType));
}

void GalleryServer::State::Pictures(const httplib::Request& request, httplib::Response& response) {
  size_t offset = 0;
  size_t limit = kDefaultListPage;
  if ((request.has_param("offset") &&
       !ParseQueryCount(request.get_param_value("offset"), offset)) ||
      (request.has_param("limit") && !ParseQueryCount(request.get_param_value("limit"), limit))) {
    SendError(response, 400, "offset and limit are numbers");
    return;
  }
  ListingPage page = listing.Page(offset, std::min(limit, kMaxListPage));
  const json body = {{"total", page.total},       {"offset", offset},
                     {"version", page.version},   {"camera", camera.cameraName()},
                     {"folder", camera.folder()}, {"checking", page.checking},
                     {"problem", page.problem},   {"pictures", std::move(page.pictures)}};
  response.set_header("Cache-Control", "no-store");
  SendJson(response, 200, body);
}

void GalleryServer::State::Thumbnail(const httplib::Request& request, httplib::Response& response) {
  const std::string id = request.matches[1];
  std::shared_ptr<const std::string> png = thumbnails.Find(id);
  if (!png) {
    const uint64_t version = listing.version();
    std::optional<PictureEntry> picture = listing.Find(id);
    if (!picture) {
      SendError(response, 404, "no picture with that identifier");
      return;
    }
    std::optional<std::string> bytes = Answered(camera.Thumbnail(*picture), response);
    if (!bytes) return;
    png = std::make_shared<const std::string>(std::move(*bytes));
    // Kept only while the list it was fetched for is the one shown.
    thumbnails.Keep(id, png, version);
  }
  response.set_header("Cache-Control", "private, max-age=300");
  response.set_content(*png, "image/png");
}

void GalleryServer::State::Image(const httplib::Request& request, httplib::Response& response) {
  std::optional<PictureEntry> picture = listing.Find(request.matches[1]);
  if (!picture) {
    SendError(response, 404, "no picture with that identifier");
    return;
  }
  std::optional<std::string> jpeg = Answered(camera.Image(*picture), response);
  if (!jpeg) return;
  response.set_header("Cache-Control", "private, max-age=300");
  // The browser turns it upright from its EXIF orientation, as it does every JPEG image.
  response.set_content(std::move(*jpeg), "image/jpeg");
}

void GalleryServer::State::StartImport(const httplib::Request& request,
                                       httplib::Response& response) {
  std::optional<std::vector<std::string>> ids = BodyIds(request, response);
  if (!ids) return;
  std::string unknown;
  std::optional<std::vector<PictureEntry>> chosen = listing.Choose(*ids, unknown);
  if (!chosen) {
    SendError(response, 404, "no picture with identifier " + Printable(unknown));
    return;
  }
  if (chosen->empty()) {
    SendError(response, 400, "no pictures chosen");
    return;
  }
  const size_t total = chosen->size();
  const std::optional<uint64_t> job = progress.Begin(total);
  if (!job) {
    SendError(response, 409, "an import is running already");
    return;
  }
  camera.StartImport(std::move(*chosen));
  SendJson(response, 202, {{"job", *job}, {"total", total}, {"folder", camera.folder()}});
}

void GalleryServer::State::Cancel(httplib::Response& response) {
  progress.RequestCancel();
  SendJson(response, 200, {{"cancelling", true}});
}

void GalleryServer::State::Delete(const httplib::Request& request, httplib::Response& response) {
  std::optional<std::vector<std::string>> ids = BodyIds(request, response);
  if (!ids) return;
  std::vector<PictureEntry> chosen;
  json unknown = json::array();
  std::set<std::string> seen;
  for (const std::string& id : *ids) {
    std::optional<PictureEntry> picture = listing.Find(id);
    if (!picture) {
      unknown.push_back(id);
    } else if (seen.insert(id).second) {
      chosen.push_back(*picture);
    }
  }
  const CameraAnswer answer = camera.Delete(chosen, unknown);
  if (answer.status != 200) {
    SendError(response, answer.status, answer.error);
    return;
  }
  SendJson(response, 200, answer.body);
}

void GalleryServer::State::Refresh(httplib::Response& response) {
  std::string error;
  if (!camera.ReadList(true, error)) {
    SendError(response, 503, error);
    return;
  }
  const ListingPage page = listing.Page(0, 0);
  SendJson(response, 200, {{"total", page.total}, {"version", page.version}});
}

void GalleryServer::State::Verify(httplib::Response& response) {
  const CameraAnswer answer = camera.Verify();
  if (answer.status != 200) {
    SendError(response, answer.status, answer.error);
    return;
  }
  response.set_header("Cache-Control", "no-store");
  SendJson(response, 200, answer.body);
}

GalleryServer::GalleryServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

GalleryServer::~GalleryServer() {
  state_->camera.Stop();
  state_->progress.Stop();
  state_->server.StopListening();
  if (state_->listener.joinable()) state_->listener.join();
  // The camera's task under way ends first; then nothing uses the camera, the list or the
  // importer.
  state_.reset();
}

int GalleryServer::port() const { return state_->access.port(); }
const std::string& GalleryServer::token() const { return state_->access.token(); }
std::string GalleryServer::Address() const {
  return "http://" + std::string(kGalleryLoopback) + ":" + std::to_string(port()) + "/" +
         kTokenFragment + token();
}

std::unique_ptr<GalleryServer> GalleryServer::Start(std::unique_ptr<CameraSession> session,
                                                    const GalleryOptions& options,
                                                    std::string& error) {
  std::array<uint8_t, kTokenBytes> secret{};
  if (!SecureRandomBytes(secret, error)) return nullptr;
  std::optional<ImportLayout> layout = ImportLayout::Parse(options.layout, error);
  if (!layout) return nullptr;
  auto state = std::make_unique<State>(std::move(session), options, *layout, Hex(secret));
  State* s = state.get();
  std::string listError;
  if (!s->camera.ReadList(false, listError)) {
    error = "the camera's list cannot be read: " + listError;
    return nullptr;
  }

  httplib::Server& server = s->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  server.set_payload_max_length(GalleryAccess::kMaxBodyBytes);
  // A client that asks before sending its body hears the refusal instead of "go on".
  server.set_expect_100_continue_handler(
      [s](const httplib::Request& request, httplib::Response& response) {
        return s->access.Admitted(request, response) ? 100 : response.status;
      });
  server.set_pre_routing_handler([s](const httplib::Request& request, httplib::Response& response) {
    // Every answer: nothing for other sites (no CORS headers at all), no address with the token
    // sent on as a referrer, no guessing of content types.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    return s->access.Admitted(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                                 : httplib::Server::HandlerResponse::Handled;
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr thrown) {
        std::string what = "camhost failed";
        try {
          std::rethrow_exception(thrown);
        } catch (const std::exception& exception) {
          what += std::string(": ") + exception.what();
        } catch (...) {
        }
        SendError(response, 500, what);
      });
  server.Get("/api/pictures",
             [s](const auto& request, auto& response) { s->Pictures(request, response); });
  server.Get(R"(/api/thumbnail/([^/]+))",
             [s](const auto& request, auto& response) { s->Thumbnail(request, response); });
  server.Get(R"(/api/image/([^/]+))",
             [s](const auto& request, auto& response) { s->Image(request, response); });
  server.Get("/api/verify", [s](const auto&, auto& response) { s->Verify(response); });
  server.Get("/api/events", [s](const auto&, auto& response) { s->events.Serve(response); });
  server.Post("/api/import",
              [s](const auto& request, auto& response) { s->StartImport(request, response); });
  server.Post("/api/cancel", [s](const auto&, auto& response) { s->Cancel(response); });
  server.Post("/api/delete",
              [s](const auto& request, auto& response) { s->Delete(request, response); });
  server.Post("/api/refresh", [s](const auto&, auto& response) { s->Refresh(response); });
  server.Get(R"(/[^/]*)", [s](const auto& request, auto& response) { s->Page(request, response); });

  int port = -1;
  if (options.port == 0) {
    port = server.bind_to_any_port(kGalleryLoopback);
  } else if (server.bind_to_port(kGalleryLoopback, options.port)) {
    port = options.port;
  }
  if (port <= 0) {
    error = "cannot listen on " + std::string(kGalleryLoopback) + ":" +
            (options.port == 0 ? "any port" : std::to_string(options.port));
    return nullptr;
  }
  s->access.Listening(port);
  s->server.WidenBacklog();
  s->listener = std::thread([s] { s->server.listen_after_bind(); });
  return std::unique_ptr<GalleryServer>(new GalleryServer(std::move(state)));
}

std::string DefaultPicturesFolder() {
  // HOME on POSIX systems, USERPROFILE on Windows: the folder a desktop shows as Pictures.
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* home = std::getenv(name);
    if (home != nullptr && *home != '\0') return (fs::path(home) / "Pictures").string();
  }
  return "Pictures";
}

}  // namespace host
