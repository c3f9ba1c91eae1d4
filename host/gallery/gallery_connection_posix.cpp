#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "host/gallery/gallery_connection.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

thread_local bool closeAfterAnswer = false;

// Waits for the socket to become ready for events, at most timeout; whether it did.
bool WaitReady(int sock, short events, std::chrono::milliseconds timeout) {
  const Clock::time_point until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd entry{sock, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

std::chrono::milliseconds Milliseconds(time_t seconds, time_t microseconds) {
  return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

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

  // Whether bytes of a next request came with the last one's.
  bool HasBuffered() const { return begin_ < end_; }

  bool is_readable() const override { return HasBuffered() || WaitForRead(); }
  bool is_writable() const override { return WaitReady(sock_, POLLOUT, writeWait_); }

  // cpp-httplib reads a request's head a byte at a time: the bytes come from a buffer, filled a
  // piece at a time as they arrive.
  ssize_t read(char* ptr, size_t size) override {
    if (bytesLeft_ == 0) return -1;
    if (!HasBuffered()) {
      if (!WaitForRead()) return -1;
      ssize_t got = 0;
      do {
        got = recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<size_t>(got);
    }
    const size_t given = std::min({size, end_ - begin_, bytesLeft_});
    std::memcpy(ptr, buffer_.data() + begin_, given);
    begin_ += given;
    bytesLeft_ -= given;
    return static_cast<ssize_t>(given);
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
  std::array<char, 16384> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace

void GalleryHttpServer::CloseAfterAnswer() { closeAfterAnswer = true; }

void GalleryHttpServer::WidenBacklog() {
  // Listening again on a listening socket only changes its backlog; should it fail, the old one
  // stays, which still serves.
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

void GalleryHttpServer::StopListening() {
  // The listener ends at the closed socket, or does not begin at all; shutting it down first
  // wakes a listener waiting in accept.
  const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
  if (sock == INVALID_SOCKET) return;
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

bool GalleryHttpServer::process_and_close_socket(socket_t sock) {
  LimitedStream stream(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                       Milliseconds(write_timeout_sec_, write_timeout_usec_));
  bool answered = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // An idle connection waits for its next request only so long.
    if (!stream.HasBuffered() && !WaitReady(sock, POLLIN, Milliseconds(keep_alive_timeout_sec_, 0)))
      break;
    stream.StartRequest(limits_);
    closeAfterAnswer = false;
    bool closed = false;
    answered = process_request(stream, left == 1, closed, nullptr);
    if (!answered || closed || closeAfterAnswer) break;
  }
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return answered;
}

}  // namespace host
