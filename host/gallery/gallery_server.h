// camhost serve: the camera as a small local web application. A page in the browser shows every
// picture's thumbnail, opens the full picture, imports the chosen ones into a folder with live
// progress and deletes them. Only this machine can reach it (127.0.0.1), and only with the run's
// random token: a page on any other site can neither read from it nor change anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/import/import_layout.h"
#include "host/session/camera_session.h"
#include "host/session/held_bytes.h"

namespace host {

struct GalleryOptions {
  int port = 0;                                // 0: a free one
  std::string outFolder;                       // where imports go
  std::string layout = ImportLayout::kByDate;  // where in it (see import_layout.h)
  // What the plug-in may hold for the gallery before the list is read again (see held_bytes.h).
  uint64_t heldBytesBeforeRefresh = kHeldBytesBeforeRefresh;
};

class GalleryServer {
public:
  // Reads the camera's list and listens on 127.0.0.1; null, with error set, when it cannot.
  static std::unique_ptr<GalleryServer> Start(std::unique_ptr<CameraSession> session,
                                              const GalleryOptions& options, std::string& error);
  // Stops listening, ends the event streams, lets an import stop after its current picture and
  // closes the camera.
  ~GalleryServer();
  GalleryServer(const GalleryServer&) = delete;
  GalleryServer& operator=(const GalleryServer&) = delete;

  int port() const;
  const std::string& token() const;
  // The address a user opens: http://127.0.0.1:PORT/#token=... (after the '#', which the browser
  // sends to no server).
  std::string Address() const;

  struct State;  // the gallery's parts, and the requests wired to them

private:
  explicit GalleryServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The folder imports go to when none is given: the user's Pictures folder.
std::string DefaultPicturesFolder();

}  // namespace host
