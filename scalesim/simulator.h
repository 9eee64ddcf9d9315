// The simulator process: the shop's scales, the endpoints they are reached
// by (K4 server, DRx network, VZ exchange, one endpoint per HN scale, the
// control port), and one poll loop serving every connection.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "answering.h"
#include "sim_settings.h"

namespace sim {

enum class EndpointKind { kControl, kK4, kDRx, kVZ, kHN };

constexpr uint32_t kNotWatched = ~0u;

struct Listener {
  EndpointKind kind;
  int scale = 0;  // HN: the scale this endpoint is
  int port = 0;
  int fd = -1;
  uint64_t accepted = 0;
  uint32_t watching = kNotWatched;  // events registered in the epoll set
};

using Clock = std::chrono::steady_clock;

struct ScheduledSend {
  Clock::time_point due;
  std::string bytes;
  bool drop = false;         // send only the first part, then close
  bool close_after = false;  // close once sent
};

struct ClientConnection {
  int fd = -1;
  Listener* listener = nullptr;
  std::string in;
  std::string out;
  std::deque<ScheduledSend> queue;
  bool close_when_flushed = false;
  bool corked = false;  // output held back until the hang-up
  bool closed = false;
  uint32_t watching = kNotWatched;  // events registered in the epoll set
  int doc_left = 0;  // lines of a label document still to come
  std::vector<std::string> doc;
  size_t doc_bytes = 0;  // of its lines so far
};

class Simulator {
 public:
  explicit Simulator(SimSettings settings);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds every endpoint on 127.0.0.1; false with a message on failure.
  bool Start(std::string& error);
  // "name=port" lines: control, k4, drx, vz, hn<scale>.
  std::string PortsText() const;
  // Writes the libraries' settings and the HN destinations (publish.cpp).
  bool Publish(std::string& error) const;
  // Serves until QUIT on the control port, or until `stop` is set (a
  // signal handler writes to wake_fd to cut the wait short).
  void Run(volatile std::sig_atomic_t* stop, int wake_fd);

  // The reply of the control port to one command (control.cpp).
  std::string Control(const std::string& command);

  SimScale* Scale(int number);
  std::vector<SimScale*> ScalesOf(Family family);
  // False with a message when an HN scale switched back on cannot listen on
  // its port again.
  bool SetFault(SimScale& scale, const Fault& fault, std::string& error);

 private:
  bool Listen(Listener& listener, std::string& error);
  void CloseListener(Listener& listener);
  Listener* HNListener(int scale);
  void Accept(Listener& listener);
  void ReadFrom(ClientConnection& c);
  void WriteTo(ClientConnection& c);
  void HandleLine(ClientConnection& c, std::string_view line);
  void HandleRequest(ClientConnection& c, std::string_view line);
  void Schedule(ClientConnection& c, std::string bytes, int delay_ms = 0, bool drop = false, bool close_after = false);
  void ReleaseDue(ClientConnection& c, Clock::time_point now);
  static bool AnswersAtOnce(const ClientConnection& c);
  void CloseConnection(ClientConnection& c);
  std::string LabelDocument(const std::vector<std::string>& doc);
  // Makes the epoll set wait for `events` on fd; `watching` is what is
  // registered for it so far.
  void Watch(int fd, uint32_t events, uint32_t& watching);
  void Forget(int fd, uint32_t& watching);
  // Waits for events until `due` (max: no answer waits for its time);
  // epoll_wait's result.
  int WaitForEvents(std::vector<epoll_event>& ready, Clock::time_point due);

  SimSettings settings_;
  std::map<int, std::unique_ptr<SimScale>> scales_;
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::vector<std::unique_ptr<ClientConnection>> connections_;
  bool quit_ = false;
  AnswerScope scope_;  // of the request being handled
  Answer answer_;      // to it
  // One epoll set for every endpoint and connection: a wait costs the same
  // however many there are, and nothing is registered again per request.
  int epoll_fd_ = -1;
  bool precise_wait_ = true;  // the kernel waits to the nanosecond
};

}  // namespace sim
