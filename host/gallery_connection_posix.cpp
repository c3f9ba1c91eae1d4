/*
 * Serves one accepted connection of the gallery's HTTP server on a POSIX socket, with a limit on
 * how long each request may take to arrive and how many bytes it may bring.
 * process_and_close_socket wraps the socket in a LimitedStream, waits for a request, renews the
 * stream's limits and lets process_request read and answer through it, until the connection is to
 * end. StartRequest must come before the first read, since a new stream has no bytes left to read.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "host/gallery_connection.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Set by CloseAfterAnswer while a request is processed and looked at by the loop on the same
// thread afterwards, so one connection's wish to close does not reach another thread's.
thread_local bool closeAfterAnswer = false;

// Waits for the socket to become ready for events, at most timeout; whether it did.
bool WaitReady(int sock, short events, std::chrono::milliseconds timeout) {
  // The end is fixed once, so that a poll restarted after a signal gets only what is left:
  // interrupted 2000 ms into 5000, it waits at most 3000 more.
  const Clock::time_point until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{sock, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Leaves ip and port as they were when the call fails or the address is not IPv4.
void Address(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  const int rc = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                      : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0 || address.ss_family != AF_INET) return;
  const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &inet.sin_addr, text, sizeof(text)) != nullptr) ip = text;
  port = ntohs(inet.sin_port);
}

class LimitedStream final : public httplib::Stream {
public:
  LimitedStream(int sock, std::chrono::milliseconds readWait, std::chrono::milliseconds writeWait)
      : sock_(sock), readWait_(readWait), writeWait_(writeWait) {}

  void StartRequest(const RequestLimits& limits) {
    deadline_ = Clock::now() + limits.arrival;
    bytesLeft_ = limits.bytes;
  }

  bool is_readable() const override { return WaitForRead(); }
  bool is_writable() const override { return WaitReady(sock_, POLLOUT, writeWait_); }

  ssize_t read(char* ptr, size_t size) override {
    if (bytesLeft_ == 0 || !WaitForRead()) return -1;
    for (;;) {
      // With 100 bytes left and 4096 asked for, at most 100 are taken, and once they are used up
      // the next read fails with -1; a 0 from recv, the peer's end, passes through unchanged.
      const ssize_t got = recv(sock_, ptr, std::min(size, bytesLeft_), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) bytesLeft_ -= static_cast<size_t>(got);
      return got;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      // A client gone away is an error of this write, not a signal to the whole process.
      const ssize_t sent = send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

private:
  // Each wait is cut short by the request's deadline: the time a piece may take counts against
  // the whole request.
  bool WaitForRead() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    return WaitReady(sock_, POLLIN, std::min(readWait_, left));
  }

  const int sock_;
  const std::chrono::milliseconds readWait_;
  const std::chrono::milliseconds writeWait_;
  Clock::time_point deadline_{};
  size_t bytesLeft_ = 0;
};

}  // namespace

void GalleryHttpServer::CloseAfterAnswer() { closeAfterAnswer = true; }

void GalleryHttpServer::WidenBacklog() {
  // Listening again on a listening socket only changes its backlog; should it fail, the old one
  // stays, which still serves.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool GalleryHttpServer::process_and_close_socket(socket_t sock) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Each timeout is kept as seconds plus microseconds: 5 and 500000 make 5500 ms.
  LimitedStream stream(
      sock,
      std::chrono::duration_cast<milliseconds>(seconds(read_timeout_sec_)) +
          std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(read_timeout_usec_)),
      std::chrono::duration_cast<milliseconds>(seconds(write_timeout_sec_)) +
          std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(write_timeout_usec_)));
  bool answered = false;
  // With a count of 3, left runs 3, 2, 1, and the third request is processed with the close flag
  // set; an invalid svr_sock_ ends the loop before another wait.
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // An idle connection waits for its next request only so long.
    if (!WaitReady(sock, POLLIN,
                   std::chrono::duration_cast<milliseconds>(seconds(keep_alive_timeout_sec_))))
      break;
    stream.StartRequest(limits_);
    closeAfterAnswer = false;
    bool closed = false;
    answered = process_request(stream, left == 1, closed, nullptr);
    if (!answered || closed || closeAfterAnswer) break;
  }
  // Every way out of the loop ends here, so the caller must not use the socket again; the result
  // tells of the last request processed and is false when none came.
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return answered;
}

}  // namespace host
