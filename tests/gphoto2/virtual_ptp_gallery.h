// The gallery's server in the test's own process, on a camera session of libgphoto2's virtual PTP
// camera through the module and the plug-in's test build, and a client of its HTTP interface.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <string>
#include <utility>

#include "gphoto2/virtual_ptp_camera.h"
#include "host/gallery/gallery_access.h"
#include "host/gallery/gallery_server.h"
#include "host/session/camera_session.h"
#include "support/child_process.h"

namespace gphoto2_test {

class VirtualPtpGalleryTest : public VirtualPtpCameraTest {
protected:
  // Opens the session and starts the server on it; fails the test when either does not.
  void StartGallery() {
    host::CameraChoice choice;
    choice.camera = testing_support::BuiltProgram("modules/gphoto2/e300.dll");
    choice.pluginPath = testing_support::BuiltProgram("plugin/for-tests/camera_plugin.so");
    host::OpenFailure failure;
    std::unique_ptr<host::CameraSession> session = host::CameraSession::Open(choice, failure);
    ASSERT_TRUE(session) << failure.message;
    host::GalleryOptions options;
    options.outFolder = temp.Join("gallery-out");
    std::string error;
    server = host::GalleryServer::Start(std::move(session), options, error);
    ASSERT_TRUE(server) << error;
    client = std::make_unique<httplib::Client>("127.0.0.1", server->port());
    client->set_read_timeout(60, 0);
  }

  // The server stops, and lets the camera go, before the variables of the test that derives from
  // this one are put back.
  void TearDown() override {
    client.reset();
    server.reset();
  }

  httplib::Headers WithToken() const {
    return {{host::GalleryAccess::kTokenHeader, server->token()}};
  }

  std::unique_ptr<host::GalleryServer> server;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace gphoto2_test
