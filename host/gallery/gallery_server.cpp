#include "host/gallery/gallery_server.h"

#include <httplib.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unordered_map>

#include "host/gallery/browser_launch.h"
#include "host/gallery/camera_worker.h"
#include "host/gallery/gallery_assets.h"
#include "host/gallery/gallery_connection.h"
#include "host/gallery/gallery_import.h"
#include "host/gallery/gallery_request.h"
#include "host/gallery/secure_random.h"
#include "host/import/content_hash.h"
#include "host/import/import_job.h"
#include "host/os/host_os.h"
#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/thumbnail_image.h"
#include "host/sheets/png_writer.h"
#include "platform/environment.h"
#include "platform/native_error.h"
#include "platform/private_directory.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kLoopback[] = "127.0.0.1";
constexpr size_t kTokenBytes = 32;
constexpr char kTokenHeader[] = "X-Camhost-Token";
// The address carries the token after '#', which the browser never sends to any server and the
// page takes out of the address at once.
constexpr char kTokenFragment[] = "#token=";
// The largest body a change takes: an import of every picture on a card of tens of thousands.
// The whole of a request has to arrive in a few seconds, which no browser on this machine comes
// near and which a client trickling its bytes cannot stretch.
constexpr size_t kMaxBodyBytes = 1u << 20;
constexpr size_t kMaxHeadBytes = 64u << 10;
constexpr auto kRequestArrival = std::chrono::seconds(10);
// The largest page of the list one request gets: the page asks for the rest as it scrolls, so a
// card of any size shows its first screen at once.
constexpr size_t kMaxListPage = 1000;
constexpr size_t kDefaultListPage = 200;
// Thumbnails kept as PNG for pages scrolled back to, the oldest let go first.
constexpr size_t kThumbnailCacheBytes = 64u << 20;
// An event stream says something at least this often, so a dead connection is noticed.
constexpr auto kEventKeepAlive = std::chrono::seconds(15);
constexpr auto kEventPoll = std::chrono::milliseconds(250);
// Request handlers: a connection keeps one while its request arrives, so that there are enough for
// the user's browser even while dozens of connections trickle theirs in (each for a few seconds
// at most).
constexpr size_t kHandlerThreads = 128;
// Pictures an import hands the importer at a time: the camera's other work waits for that many
// at most, and the list read each call costs little beside them.
constexpr size_t kImportCallPictures = 32;
// Pictures whose imported mark one camera task checks: a thumbnail asked for meanwhile waits for
// that many at most.
constexpr size_t kMarkCheckPictures = 64;

// Whether a picture of the list as last read is the one the import history knows.
enum class Mark : uint8_t { kNew, kImported, kUnchecked };

std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Compares in time that depends on the length only, so the token cannot be guessed a character
// at a time.
bool SameSecret(const std::string& given, const std::string& secret) {
  if (given.size() != secret.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SendJson(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(Dump(body), "application/json");
}

void SendError(httplib::Response& response, int status, const std::string& message) {
  SendJson(response, status, {{"error", message}});
}

std::string ReadWholeFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "the downloaded picture cannot be read";
    return {};
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) error = "the downloaded picture cannot be read";
  return bytes;
}

// What the camera's thread answers about one picture: its bytes, or why there are none and which
// status says so.
struct Fetched {
  std::string bytes;
  int status = 200;
  std::string error;
};

struct ImportProgress {
  uint64_t job = 0;
  std::string state = "idle";  // idle, running, done, cancelled, failed
  size_t total = 0;
  size_t done = 0;
  size_t saved = 0;
  size_t alreadyThere = 0;
  size_t known = 0;  // in the import history: not fetched again
  std::vector<std::pair<std::string, std::string>> failures;  // picture, reason
  std::vector<std::string> warnings;
  std::string current;
  std::string error;  // why the whole job stopped

  json ToJson(const std::string& folder) const {
    json failed = json::array();
    for (const auto& [picture, reason] : failures)
      failed.push_back({{"picture", picture}, {"reason", reason}});
    return {{"job", job},         {"state", state},       {"total", total},
            {"done", done},       {"saved", saved},       {"alreadyThere", alreadyThere},
            {"known", known},     {"warnings", warnings}, {"failed", failed},
            {"current", current}, {"error", error},       {"folder", folder}};
  }
};

}  // namespace

struct GalleryServer::State {
  State(std::unique_ptr<CameraSession> session, const GalleryOptions& options,
        const ImportLayout& layout)
      : description(session->description()),
        worker(std::make_unique<CameraWorker>(std::move(session))),
        importer(options.outFolder, layout, ImportHistory::OpenDefault()),
        folder(options.outFolder) {}

  // Request handling.
  bool Allowed(const httplib::Request& request, httplib::Response& response) const;
  // Allowed, and a body of a size a change takes: checked before a byte of the body is read.
  bool Admitted(const httplib::Request& request, httplib::Response& response) const;
  void Page(const httplib::Request& request, httplib::Response& response);
  void Pictures(const httplib::Request& request, httplib::Response& response);
  void Thumbnail(const httplib::Request& request, httplib::Response& response);
  void Image(const httplib::Request& request, httplib::Response& response);
  void StartImport(const httplib::Request& request, httplib::Response& response);
  void Cancel(httplib::Response& response);
  void Events(httplib::Response& response);
  void Delete(const httplib::Request& request, httplib::Response& response);
  void Refresh(httplib::Response& response);

  // Camera work, on the worker's thread.
  bool ReadList(CameraSession& session, bool again, std::string& error);
  // Checks the next marks of that list against the card's thumbnails, and queues the rest.
  void CheckMarks(CameraSession& session, uint64_t version);
  void NoteHeld(CameraSession& session, uint64_t bytes);
  Fetched FetchThumbnail(CameraSession& session, const PictureEntry& picture);
  Fetched FetchImage(CameraSession& session, const PictureEntry& picture);
  // The picture's bytes as fetch gives them on the worker's thread; nothing, with the error sent,
  // when there is no such picture, camhost is stopping or the camera failed.
  std::optional<std::string> FetchPicture(const std::string& id, httplib::Response& response,
                                          Fetched (State::*fetch)(CameraSession&,
                                                                  const PictureEntry&));
  void ImportNext(CameraSession& session, std::vector<PictureEntry> pictures, size_t next);

  std::optional<PictureEntry> Find(const std::string& id) const;
  // The identifiers of a change's body, or empty with a 400 sent.
  std::optional<std::vector<std::string>> BodyIds(const httplib::Request& request,
                                                  httplib::Response& response) const;
  void PublishProgress(const std::function<void(ImportProgress&)>& change);

  std::string token;
  int port = 0;
  const std::string description;
  GalleryHttpServer server{{kRequestArrival, kMaxHeadBytes + kMaxBodyBytes}};
  std::thread listener;
  std::atomic<bool> stopping{false};

  // Goes first when the server stops: its tasks use everything below.
  std::unique_ptr<CameraWorker> worker;
  GalleryImport importer;  // the worker's only
  HeldBytes held;          // the worker's only
  const std::string folder;

  // The list as last read, and which pictures are in the folder already: a mark holds for one
  // reading of the list, since another card may bring other pictures of the same names.
  mutable std::mutex listMutex;
  std::vector<PictureEntry> pictures;
  std::unordered_map<std::string, size_t> positions;  // identifier: index in pictures
  std::vector<Mark> marks;                            // one a picture
  size_t unchecked = 0;
  std::string listProblem;  // why the camera's list could not be read again (the card is gone)
  uint64_t listVersion = 0;

  std::mutex cacheMutex;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> thumbnails;
  std::deque<std::string> thumbnailOrder;
  size_t thumbnailBytes = 0;

  std::mutex progressMutex;
  std::condition_variable progressChanged;
  ImportProgress progress;
  uint64_t progressVersion = 0;
  std::atomic<bool> cancelRequested{false};
};

bool GalleryServer::State::Allowed(const httplib::Request& request,
                                   httplib::Response& response) const {
  // A page elsewhere may get a name of its own resolved to 127.0.0.1 (DNS rebinding): only the
  // names of this machine are answered.
  const std::string host = request.get_header_value("Host");
  const std::string portText = ":" + std::to_string(port);
  if (host != kLoopback + portText && host != "localhost" + portText) {
    SendError(response, 403,
              "this server answers to 127.0.0.1:" + std::to_string(port) +
                  " and localhost:" + std::to_string(port) + " only");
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
  if (!SameSecret(request.get_header_value(kTokenHeader), token)) {
    SendError(response, 403,
              request.method == "POST"
                  ? "a change needs the gallery's token"
                  : "open the address camhost printed when it started: it carries the gallery's "
                    "token");
    return false;
  }
  return true;
}

bool GalleryServer::State::Admitted(const httplib::Request& request,
                                    httplib::Response& response) const {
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

std::optional<PictureEntry> GalleryServer::State::Find(const std::string& id) const {
  std::lock_guard lock(listMutex);
  auto it = positions.find(id);
  if (it == positions.end()) return std::nullopt;
  return pictures[it->second];
}

bool GalleryServer::State::ReadList(CameraSession& session, bool again, std::string& error) {
  const bool refreshed = !again || session.Refresh(error);
  std::vector<PictureEntry> read;
  {
    // A list that could not be read again is shown as the plug-in has it now: empty when the
    // camera or card is gone, never the pictures of before.
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      if (refreshed) error = turn.error();
      return false;
    }
    read = ReadPictures(session.account());
  }
  std::unordered_map<std::string, size_t> index;
  std::vector<Mark> found(read.size(), Mark::kNew);
  size_t toCheck = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    index.emplace(read[i].id, i);
    // The cheap half of the importer's rule for every picture; the thumbnail, for the few it
    // leaves, comes in tasks of their own.
    if (MayHaveImportedBefore(importer.history(), read[i])) {
      found[i] = Mark::kUnchecked;
      ++toCheck;
    }
  }
  held.Released();
  uint64_t version = 0;
  {
    std::lock_guard lock(listMutex);
    pictures = std::move(read);
    positions = std::move(index);
    marks = std::move(found);
    unchecked = toCheck;
    listProblem = refreshed ? std::string() : error;
    version = ++listVersion;
  }
  {
    // The same identifier may name another picture now.
    std::lock_guard lock(cacheMutex);
    thumbnails.clear();
    thumbnailOrder.clear();
    thumbnailBytes = 0;
  }
  if (toCheck > 0) {
    worker->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
  }
  return refreshed;
}

void GalleryServer::State::CheckMarks(CameraSession& session, uint64_t version) {
  if (stopping) return;
  std::vector<std::pair<size_t, PictureEntry>> next;
  {
    std::lock_guard lock(listMutex);
    if (version != listVersion) return;
    for (size_t i = 0; i < marks.size() && next.size() < kMarkCheckPictures; ++i) {
      if (marks[i] == Mark::kUnchecked) next.emplace_back(i, pictures[i]);
    }
  }
  if (next.empty()) return;
  std::vector<Mark> checked;
  HeldBytes thumbnails;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) {
      // Tried again behind the work already asked for; the marks stay unchecked meanwhile.
      worker->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
      return;
    }
    for (const auto& [position, picture] : next) {
      AccountItem* item = StillOnCamera(session.account(), picture);
      const bool known = item != nullptr && ImportedBefore(importer.history(), picture,
                                                           ThumbnailDigest(*item, &thumbnails));
      checked.push_back(known ? Mark::kImported : Mark::kNew);
    }
  }
  {
    std::lock_guard lock(listMutex);
    if (version != listVersion) return;
    for (size_t i = 0; i < next.size(); ++i) {
      // An import may have marked it meanwhile.
      if (marks[next[i].first] != Mark::kUnchecked) continue;
      marks[next[i].first] = checked[i];
      --unchecked;
    }
  }
  NoteHeld(session, thumbnails.bytes());
  worker->Submit([this, version](CameraSession& later) { CheckMarks(later, version); });
}

void GalleryServer::State::NoteHeld(CameraSession& session, uint64_t bytes) {
  held.Add(bytes);
  if (!held.RefreshDue()) return;
  std::string error;
  // Only to let the plug-in's copies go; a failure shows at the next request that needs it.
  ReadList(session, true, error);
}

Fetched GalleryServer::State::FetchThumbnail(CameraSession& session, const PictureEntry& picture) {
  Fetched fetched;
  std::optional<RgbImage> image;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) return {{}, 503, turn.error()};
    AccountItem* item = StillOnCamera(session.account(), picture);
    if (item == nullptr) return {{}, 404, "no longer on the camera: " + Printable(picture.name)};
    const PluginThumbnail thumbnail = ReadThumbnail(*item);
    if (!thumbnail.given) return {{}, 502, thumbnail.error + " for " + Printable(picture.name)};
    if (thumbnail.block == nullptr) return {{}, 502, thumbnail.error};
    image = DecodePackedDib(thumbnail.block);
  }
  NoteHeld(session, kThumbnailBytes);
  std::string error;
  std::vector<uint8_t> png = EncodePng(*image, error);
  if (png.empty()) return {{}, 500, error};
  fetched.bytes.assign(png.begin(), png.end());
  return fetched;
}

Fetched GalleryServer::State::FetchImage(CameraSession& session, const PictureEntry& picture) {
  std::string path;
  {
    CameraTurn turn = session.TakeTurn();
    if (!turn) return {{}, 503, turn.error()};
    AccountItem* item = StillOnCamera(session.account(), picture);
    if (item == nullptr) return {{}, 404, "no longer on the camera: " + Printable(picture.name)};
    int result = -1;
    int word = 0;
    path = ReadHostText(
        [&](char* buffer, int size) { result = item->GetImageFile(buffer, size, 1, &word, 0, 0); });
    if (result != 0 || path.empty())
      return {{}, 502, "the transfer of " + Printable(picture.name) + " failed"};
  }
  Fetched fetched;
  fetched.bytes = ReadWholeFile(path, fetched.error);
  if (!fetched.error.empty()) return {{}, 502, fetched.error};
  NoteHeld(session, fetched.bytes.size());
  return fetched;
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
  limit = std::min(limit, kMaxListPage);
  json page = json::array();
  json body;
  {
    std::lock_guard lock(listMutex);
    for (size_t i = offset; i < pictures.size() && i < offset + limit; ++i) {
      // null: not yet checked against this card.
      const json mark = marks[i] == Mark::kUnchecked ? json() : json(marks[i] == Mark::kImported);
      page.push_back({{"id", pictures[i].id}, {"name", pictures[i].name}, {"imported", mark}});
    }
    body = {{"total", pictures.size()}, {"offset", offset},           {"version", listVersion},
            {"camera", description},    {"folder", folder},           {"checking", unchecked},
            {"problem", listProblem},   {"pictures", std::move(page)}};
  }
  response.set_header("Cache-Control", "no-store");
  SendJson(response, 200, body);
}

void GalleryServer::State::Thumbnail(const httplib::Request& request, httplib::Response& response) {
  const std::string id = request.matches[1];
  std::shared_ptr<const std::string> png;
  {
    std::lock_guard lock(cacheMutex);
    if (auto it = thumbnails.find(id); it != thumbnails.end()) png = it->second;
  }
  if (!png) {
    uint64_t version = 0;
    {
      std::lock_guard lock(listMutex);
      version = listVersion;
    }
    std::optional<std::string> bytes = FetchPicture(id, response, &State::FetchThumbnail);
    if (!bytes) return;
    png = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard lock(cacheMutex);
    // Kept only while the list it was fetched for is the one shown.
    bool current = false;
    {
      std::lock_guard listLock(listMutex);
      current = version == listVersion;
    }
    if (current && thumbnails.emplace(id, png).second) {
      thumbnailOrder.push_back(id);
      thumbnailBytes += png->size();
      while (thumbnailBytes > kThumbnailCacheBytes && !thumbnailOrder.empty()) {
        auto oldest = thumbnails.find(thumbnailOrder.front());
        thumbnailBytes -= oldest->second->size();
        thumbnails.erase(oldest);
        thumbnailOrder.pop_front();
      }
    }
  }
  response.set_header("Cache-Control", "private, max-age=300");
  response.set_content(*png, "image/png");
}

void GalleryServer::State::Image(const httplib::Request& request, httplib::Response& response) {
  std::optional<std::string> jpeg = FetchPicture(request.matches[1], response, &State::FetchImage);
  if (!jpeg) return;
  response.set_header("Cache-Control", "private, max-age=300");
  // The browser turns it upright from its EXIF orientation, as it does every JPEG image.
  response.set_content(std::move(*jpeg), "image/jpeg");
}

std::optional<std::string> GalleryServer::State::FetchPicture(
    const std::string& id, httplib::Response& response,
    Fetched (State::*fetch)(CameraSession&, const PictureEntry&)) {
  std::optional<PictureEntry> picture = Find(id);
  if (!picture) {
    SendError(response, 404, "no picture with that identifier");
    return std::nullopt;
  }
  Fetched fetched;
  try {
    fetched = worker
                  ->Submit([this, fetch, picture = *picture](CameraSession& session) {
                    return (this->*fetch)(session, picture);
                  })
                  .get();
  } catch (const std::exception&) {
    SendError(response, 503, "camhost is stopping");
    return std::nullopt;
  }
  if (fetched.status != 200) {
    SendError(response, fetched.status, fetched.error);
    return std::nullopt;
  }
  return std::move(fetched.bytes);
}

std::optional<std::vector<std::string>> GalleryServer::State::BodyIds(
    const httplib::Request& request, httplib::Response& response) const {
  std::string error;
  std::optional<std::vector<std::string>> ids = ParseBodyIds(request.body, error);
  if (!ids) SendError(response, 400, error);
  return ids;
}

void GalleryServer::State::PublishProgress(const std::function<void(ImportProgress&)>& change) {
  {
    std::lock_guard lock(progressMutex);
    change(progress);
    ++progressVersion;
  }
  progressChanged.notify_all();
}

void GalleryServer::State::StartImport(const httplib::Request& request,
                                       httplib::Response& response) {
  std::optional<std::vector<std::string>> ids = BodyIds(request, response);
  if (!ids) return;
  std::vector<PictureEntry> chosen;
  {
    std::lock_guard lock(listMutex);
    std::set<std::string> seen;
    for (const std::string& id : *ids) {
      auto it = positions.find(id);
      if (it == positions.end()) {
        SendError(response, 404, "no picture with identifier " + Printable(id));
        return;
      }
      if (seen.insert(id).second) chosen.push_back(pictures[it->second]);
    }
  }
  if (chosen.empty()) {
    SendError(response, 400, "no pictures chosen");
    return;
  }
  uint64_t job = 0;
  const size_t total = chosen.size();
  {
    std::lock_guard lock(progressMutex);
    if (progress.state == "running") {
      SendError(response, 409, "an import is running already");
      return;
    }
    progress = ImportProgress{};
    job = ++progressVersion;
    progress.job = job;
    progress.state = "running";
    progress.total = chosen.size();
  }
  progressChanged.notify_all();
  cancelRequested = false;
  // One task a picture: a thumbnail asked for meanwhile waits for one picture, not the whole job.
  worker->Submit([this, chosen = std::move(chosen)](CameraSession& session) mutable {
    std::string error;
    if (!importer.Prepare(error)) {
      PublishProgress([&](ImportProgress& state) {
        state.state = "failed";
        state.error = error;
      });
      return;
    }
    ImportNext(session, std::move(chosen), 0);
  });
  SendJson(response, 202, {{"job", job}, {"total", total}, {"folder", folder}});
}

void GalleryServer::State::ImportNext(CameraSession& session, std::vector<PictureEntry> chosen,
                                      size_t next) {
  if (cancelRequested || stopping) {
    PublishProgress([](ImportProgress& state) {
      state.state = "cancelled";
      state.current.clear();
    });
    return;
  }
  const size_t end = std::min(chosen.size(), next + kImportCallPictures);
  std::vector<std::string> ids;
  std::unordered_map<std::string, std::string> names;
  for (size_t i = next; i < end; ++i) {
    ids.push_back(chosen[i].id);
    names.emplace(chosen[i].id, chosen[i].name);
  }
  const ImportSummary summary =
      importer.Import(session, ids, [this, &names](const PictureProgress& picture) {
        PublishProgress([&](ImportProgress& state) {
          switch (picture.outcome) {
            case PictureOutcome::kFetching:
              state.current = picture.name;
              return;
            case PictureOutcome::kSaved:
            case PictureOutcome::kMoved:
              ++state.saved;
              break;
            case PictureOutcome::kAlreadyThere:
              ++state.alreadyThere;
              break;
            case PictureOutcome::kKnown:
              ++state.known;
              break;
            case PictureOutcome::kUnknown:
              // Deleted since it was chosen: the importer knows only its identifier.
              state.failures.emplace_back(Printable(names[picture.id]), "no longer on the camera");
              break;
            default:
              state.failures.emplace_back(Printable(picture.name), picture.reason);
              break;
          }
          ++state.done;
        });
        if (picture.outcome == PictureOutcome::kSaved ||
            picture.outcome == PictureOutcome::kMoved ||
            picture.outcome == PictureOutcome::kAlreadyThere ||
            picture.outcome == PictureOutcome::kKnown) {
          std::lock_guard lock(listMutex);
          if (auto it = positions.find(picture.id);
              it != positions.end() && pictures[it->second].name == picture.name) {
            if (marks[it->second] == Mark::kUnchecked) --unchecked;
            marks[it->second] = Mark::kImported;
          }
        }
        return !cancelRequested && !stopping;
      });
  const bool last = end == chosen.size();
  const std::string error = !summary.busy.empty()         ? summary.busy
                            : !summary.setupError.empty() ? summary.setupError
                                                          : summary.outputError;
  PublishProgress([&](ImportProgress& state) {
    for (const std::string& warning : summary.warnings) state.warnings.push_back(warning);
    if (!error.empty()) {
      state.state = "failed";
      state.error = error;
    } else if (summary.stopped || cancelRequested) {
      state.state = "cancelled";
    } else if (last) {
      state.state = "done";
    }
    if (state.state != "running") state.current.clear();
  });
  if (!error.empty() || summary.stopped || cancelRequested || last) return;
  worker->Submit([this, chosen = std::move(chosen), end](CameraSession& later) mutable {
    ImportNext(later, std::move(chosen), end);
  });
}

void GalleryServer::State::Cancel(httplib::Response& response) {
  cancelRequested = true;
  SendJson(response, 200, {{"cancelling", true}});
}

void GalleryServer::State::Events(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
  auto sent = std::make_shared<uint64_t>(0);
  auto first = std::make_shared<bool>(true);
  response.set_chunked_content_provider(
      "text/event-stream", [this, sent, first](size_t, httplib::DataSink& sink) {
        std::string message;
        {
          std::unique_lock lock(progressMutex);
          const auto until = std::chrono::steady_clock::now() + kEventKeepAlive;
          // In short waits, so that a stopping server ends the stream soon.
          while (!*first && progressVersion == *sent && !stopping &&
                 std::chrono::steady_clock::now() < until) {
            progressChanged.wait_for(lock, kEventPoll);
          }
          if (stopping) {
            sink.done();
            return false;
          }
          if (*first || progressVersion != *sent) {
            *sent = progressVersion;
            message = "data: " + Dump(progress.ToJson(folder)) + "\n\n";
          } else {
            message = ": still here\n\n";
          }
          *first = false;
        }
        return sink.write(message.data(), message.size());
      });
}

void GalleryServer::State::Delete(const httplib::Request& request, httplib::Response& response) {
  std::optional<std::vector<std::string>> ids = BodyIds(request, response);
  if (!ids) return;
  std::vector<PictureEntry> chosen;
  json unknown = json::array();
  std::set<std::string> seen;
  for (const std::string& id : *ids) {
    std::optional<PictureEntry> picture = Find(id);
    if (!picture) {
      unknown.push_back(id);
    } else if (seen.insert(id).second) {
      chosen.push_back(*picture);
    }
  }
  struct Outcome {
    int status = 200;
    json body;
  };
  Outcome outcome;
  try {
    outcome = worker
                  ->Submit([this, chosen, unknown](CameraSession& session) {
                    Outcome result;
                    {
                      CameraTurn turn = session.TakeTurn();
                      if (!turn) return Outcome{503, {{"error", turn.error()}}};
                      for (const PictureEntry& picture : chosen) {
                        // Only while the identifier still names the same picture.
                        if (StillOnCamera(session.account(), picture) != nullptr)
                          session.account().DeleteItem(picture.id.c_str());
                      }
                    }
                    // A deletion reports nothing back: only a fresh list shows what is gone.
                    std::string error;
                    if (!ReadList(session, true, error)) {
                      return Outcome{
                          503, {{"error", "deleted, but the list cannot be read again: " + error}}};
                    }
                    json deleted = json::array();
                    json failed = json::array();
                    for (const PictureEntry& picture : chosen) {
                      if (Find(picture.id)) {
                        failed.push_back({{"id", picture.id},
                                          {"name", picture.name},
                                          {"reason", "still on the camera"}});
                      } else {
                        deleted.push_back(picture.id);
                      }
                    }
                    result.body = {{"deleted", deleted}, {"failed", failed}, {"unknown", unknown}};
                    return result;
                  })
                  .get();
  } catch (const std::exception&) {
    SendError(response, 503, "camhost is stopping");
    return;
  }
  {
    std::lock_guard lock(cacheMutex);
    for (const PictureEntry& picture : chosen) {
      if (auto it = thumbnails.find(picture.id); it != thumbnails.end()) {
        thumbnailBytes -= it->second->size();
        thumbnails.erase(it);
        std::erase(thumbnailOrder, picture.id);
      }
    }
  }
  SendJson(response, outcome.status, outcome.body);
}

void GalleryServer::State::Refresh(httplib::Response& response) {
  std::string error;
  bool read = false;
  try {
    read = worker
               ->Submit([this, &error](CameraSession& session) {
                 return ReadList(session, true, error);
               })
               .get();
  } catch (const std::exception&) {
    SendError(response, 503, "camhost is stopping");
    return;
  }
  if (!read) {
    SendError(response, 503, error);
    return;
  }
  std::lock_guard lock(listMutex);
  SendJson(response, 200, {{"total", pictures.size()}, {"version", listVersion}});
}

GalleryServer::GalleryServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

GalleryServer::~GalleryServer() {
  state_->stopping = true;
  state_->progressChanged.notify_all();
  state_->server.StopListening();
  if (state_->listener.joinable()) state_->listener.join();
  // The task under way ends first; then nothing uses the camera, the list or the importer.
  state_->worker.reset();
}

int GalleryServer::port() const { return state_->port; }
const std::string& GalleryServer::token() const { return state_->token; }
std::string GalleryServer::Address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(state_->port) + "/" +
         kTokenFragment + state_->token;
}

std::unique_ptr<GalleryServer> GalleryServer::Start(std::unique_ptr<CameraSession> session,
                                                    const GalleryOptions& options,
                                                    std::string& error) {
  std::array<uint8_t, kTokenBytes> secret{};
  if (!SecureRandomBytes(secret, error)) return nullptr;
  std::optional<ImportLayout> layout = ImportLayout::Parse(options.layout, error);
  if (!layout) return nullptr;
  auto state = std::make_unique<State>(std::move(session), options, *layout);
  state->token = Hex(secret);
  State* s = state.get();
  std::string listError;
  if (!s->worker
           ->Submit([s, &listError](CameraSession& camera) {
             return s->ReadList(camera, false, listError);
           })
           .get()) {
    error = "the camera's list cannot be read: " + listError;
    return nullptr;
  }

  httplib::Server& server = s->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  server.set_payload_max_length(kMaxBodyBytes);
  // A client that asks before sending its body hears the refusal instead of "go on".
  server.set_expect_100_continue_handler(
      [s](const httplib::Request& request, httplib::Response& response) {
        return s->Admitted(request, response) ? 100 : response.status;
      });
  server.set_pre_routing_handler([s](const httplib::Request& request, httplib::Response& response) {
    // Every answer: nothing for other sites (no CORS headers at all), no address with the token
    // sent on as a referrer, no guessing of content types.
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    return s->Admitted(request, response) ? httplib::Server::HandlerResponse::Unhandled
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
  server.Get("/api/events", [s](const auto&, auto& response) { s->Events(response); });
  server.Post("/api/import",
              [s](const auto& request, auto& response) { s->StartImport(request, response); });
  server.Post("/api/cancel", [s](const auto&, auto& response) { s->Cancel(response); });
  server.Post("/api/delete",
              [s](const auto& request, auto& response) { s->Delete(request, response); });
  server.Post("/api/refresh", [s](const auto&, auto& response) { s->Refresh(response); });
  server.Get(R"(/[^/]*)", [s](const auto& request, auto& response) { s->Page(request, response); });

  if (options.port == 0) {
    s->port = server.bind_to_any_port(kLoopback);
  } else if (server.bind_to_port(kLoopback, options.port)) {
    s->port = options.port;
  } else {
    s->port = -1;
  }
  if (s->port <= 0) {
    error = "cannot listen on " + std::string(kLoopback) + ":" +
            (options.port == 0 ? "any port" : std::to_string(options.port));
    return nullptr;
  }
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
