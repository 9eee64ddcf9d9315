#include "simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

// Bounds on what a client can make the simulator hold.
constexpr size_t kMaxRequestLine = 8192;
constexpr size_t kMaxPendingOutput = 32u << 20;
constexpr size_t kMaxConnections = 512;
constexpr int kMaxDocumentLines = 100000;
constexpr size_t kMaxDocumentBytes = 16u << 20;
// Answers waiting for their time (a slow scale) to a client that sends
// request after request.
constexpr size_t kMaxScheduledAnswers = 10000;

const char* EndpointName(EndpointKind kind) {
  switch (kind) {
    case EndpointKind::kControl: return "control";
    case EndpointKind::kK4: return "k4";
    case EndpointKind::kDRx: return "drx";
    case EndpointKind::kVZ: return "vz";
    default: return "hn";
  }
}

void AppendFrames(std::string& bytes, const std::vector<std::string>& lines) {
  size_t size = bytes.size() + 2;
  for (const std::string& line : lines) size += line.size() + 3;
  bytes.reserve(size);
  for (const std::string& line : lines) {
    bytes += "A ";
    const size_t start = bytes.size();
    bytes += line;
    // An answer line never carries a line break of its own; records nearly
    // never hold one, so the line is copied whole and mended only then.
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
      std::replace_if(
          bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(),
          [](char c) { return c == '\n' || c == '\r'; }, ' ');
    }
    bytes += '\n';
  }
  bytes += "Z\n";
}

std::string Frames(const std::vector<std::string>& lines) {
  std::string bytes;
  AppendFrames(bytes, lines);
  return bytes;
}

// The value of <tag>...</tag> on one line, or empty.
std::string XmlValue(const std::string& line, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  const size_t start = line.find(open);
  if (start == std::string::npos) return "";
  const size_t end = line.find(close, start + open.size());
  if (end == std::string::npos) return "";
  return line.substr(start + open.size(), end - start - open.size());
}

}  // namespace

Simulator::Simulator(SimSettings settings) : settings_(std::move(settings)) {
  for (const SimScaleSettings& s : settings_.scales) {
    auto scale = std::make_unique<SimScale>(s.number, s.family, s.departments, settings_.seed);
    scale->GenerateSales(settings_.sales_per_scale);
    scale->GetFault().slow_ms = settings_.slow_ms;
    scales_[s.number] = std::move(scale);
  }
}

Simulator::~Simulator() {
  for (auto& c : connections_) CloseConnection(*c);
  for (auto& l : listeners_) CloseListener(*l);
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

void Simulator::Watch(int fd, uint32_t events, uint32_t& watching) {
  if (epoll_fd_ < 0 || fd < 0 || watching == events) return;
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  if (epoll_ctl(epoll_fd_, watching == kNotWatched ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &e) == 0) watching = events;
}

// Called before fd is closed: the number may come back for another
// connection.
void Simulator::Forget(int fd, uint32_t& watching) {
  if (fd >= 0 && watching != kNotWatched && epoll_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  watching = kNotWatched;
}

SimScale* Simulator::Scale(int number) {
  const auto it = scales_.find(number);
  return it == scales_.end() ? nullptr : it->second.get();
}

std::vector<SimScale*> Simulator::ScalesOf(Family family) {
  std::vector<SimScale*> found;
  for (auto& [number, scale] : scales_) {
    if (scale->GetFamily() == family) found.push_back(scale.get());
  }
  return found;
}

bool Simulator::Listen(Listener& listener, std::string& error) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + strerror(errno);
    return false;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, always
  address.sin_port = htons(static_cast<uint16_t>(listener.port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    error = std::string(EndpointName(listener.kind)) + " port " + std::to_string(listener.port) + ": " + strerror(errno);
    close(fd);
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  listener.fd = fd;
  return true;
}

void Simulator::CloseListener(Listener& listener) {
  Forget(listener.fd, listener.watching);
  if (listener.fd >= 0) close(listener.fd);
  listener.fd = -1;
}

Listener* Simulator::HNListener(int scale) {
  for (auto& l : listeners_) {
    if (l->kind == EndpointKind::kHN && l->scale == scale) return l.get();
  }
  return nullptr;
}

bool Simulator::Start(std::string& error) {
  auto add = [&](EndpointKind kind, int port, int scale) {
    auto listener = std::make_unique<Listener>();
    listener->kind = kind;
    listener->port = port;
    listener->scale = scale;
    const bool ok = Listen(*listener, error);
    listeners_.push_back(std::move(listener));
    return ok;
  };
  if (!add(EndpointKind::kControl, settings_.control_port, 0)) return false;
  if (!ScalesOf(Family::kK4).empty() && !add(EndpointKind::kK4, settings_.k4_port, 0)) return false;
  if (!ScalesOf(Family::kDRx).empty() && !add(EndpointKind::kDRx, settings_.drx_port, 0)) return false;
  if (!ScalesOf(Family::kVZ).empty() && !add(EndpointKind::kVZ, settings_.vz_port, 0)) return false;
  for (const SimScaleSettings& s : settings_.scales) {
    if (s.family == Family::kHN && !add(EndpointKind::kHN, s.hn_port, s.number)) return false;
  }
  // Faults from the settings apply once every endpoint has its port.
  for (const auto& [number, fault] : settings_.faults) {
    SimScale* scale = Scale(number);
    if (scale && !SetFault(*scale, fault, error)) return false;
  }
  return true;
}

std::string Simulator::PortsText() const {
  std::string text;
  for (const auto& l : listeners_) {
    text += EndpointName(l->kind);
    if (l->kind == EndpointKind::kHN) text += std::to_string(l->scale);
    text += "=" + std::to_string(l->port) + "\n";
  }
  return text;
}

bool Simulator::SetFault(SimScale& scale, const Fault& fault, std::string& error) {
  scale.GetFault() = fault;
  if (scale.GetFamily() != Family::kHN) return true;
  Listener* listener = HNListener(scale.Number());
  if (!listener) return true;
  if (fault.kind == FaultKind::kOffline) {
    // An HN scale that is off refuses connections and loses the ones it had.
    CloseListener(*listener);
    for (auto& c : connections_) {
      if (c->listener == listener) CloseConnection(*c);
    }
  } else if (listener->fd < 0) {
    // The same port again. Another socket may have taken it meanwhile (a
    // port the system chose is one it hands out to clients too): the scale
    // then stays unreachable, and whoever set the fault is told.
    if (!Listen(*listener, error)) {
      error = "scale " + std::to_string(scale.Number()) + " stays off: " + error;
      return false;
    }
    Watch(listener->fd, EPOLLIN, listener->watching);
  }
  return true;
}

void Simulator::Accept(Listener& listener) {
  for (;;) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++listener.accepted;
    auto c = std::make_unique<ClientConnection>();
    c->fd = fd;
    c->listener = &listener;
    connections_.push_back(std::move(c));
  }
}

void Simulator::CloseConnection(ClientConnection& c) {
  Forget(c.fd, c.watching);
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.closed = true;
}

void Simulator::Schedule(ClientConnection& c, std::string bytes, int delay_ms, bool drop, bool close_after) {
  if (delay_ms <= 0 && !drop && !close_after && AnswersAtOnce(c)) {
    c.out += bytes;
    return;
  }
  if (c.closed) return;
  if (c.queue.size() >= kMaxScheduledAnswers) {
    CloseConnection(c);  // a client that asks faster than a slow scale answers, without end
    return;
  }
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay_ms);
  // Answers leave in the order of their requests.
  if (!c.queue.empty()) due = std::max(due, c.queue.back().due);
  c.queue.push_back(ScheduledSend{due, std::move(bytes), drop, close_after});
}

// An answer due now behind nothing else goes straight to the output, as
// ReleaseDue would move it there right after this request anyway.
bool Simulator::AnswersAtOnce(const ClientConnection& c) { return c.queue.empty() && !c.close_when_flushed; }

void Simulator::ReleaseDue(ClientConnection& c, Clock::time_point now) {
  while (!c.queue.empty() && !c.close_when_flushed && c.queue.front().due <= now) {
    ScheduledSend& item = c.queue.front();
    if (item.drop) {
      // Cut the answer in the middle of a line, then hang up.
      c.out += item.bytes.substr(0, std::max<size_t>(1, item.bytes.size() / 2));
      c.close_when_flushed = true;
    } else {
      c.out += item.bytes;
      if (item.close_after) c.close_when_flushed = true;
    }
    c.queue.pop_front();
  }
  if (c.close_when_flushed) c.queue.clear();
}

void Simulator::ReadFrom(ClientConnection& c) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = recv(c.fd, chunk, sizeof chunk, 0);
    if (n == 0) {
      CloseConnection(c);
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConnection(c);
      break;
    }
    c.in.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; !c.close_when_flushed && (end = c.in.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end - start > kMaxRequestLine) {
        start = end + 1;
        Schedule(c, "E 105 line too long\n", 0, false, true);
        break;
      }
      std::string_view line(c.in.data() + start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      HandleLine(c, line);
      if (c.closed) return;
    }
    c.in.erase(0, start);
    if (c.in.size() > kMaxRequestLine && !c.close_when_flushed) {
      c.in.clear();
      Schedule(c, "E 105 line too long\n", 0, false, true);
    }
    // A short read emptied the socket: no need to ask again.
    if (c.close_when_flushed || c.queue.size() > 10000 || static_cast<size_t>(n) < sizeof chunk) break;
  }
}

void Simulator::WriteTo(ClientConnection& c) {
  if (c.close_when_flushed && !c.corked) {
    // The last answer before a hang-up is held back and leaves together with
    // the end of the connection, as one segment, the way a scale that
    // closes right after answering looks on the wire. Sent apart, a client
    // could read the answer and send its next request into the gap before
    // the close, and lose that request to our scheduling, not to the fault.
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_CORK, &one, sizeof one);
    c.corked = true;
  }
  while (!c.out.empty()) {
    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    CloseConnection(c);
    return;
  }
  if (c.out.size() > kMaxPendingOutput) CloseConnection(c);  // a client that never reads
  if (c.out.empty() && c.close_when_flushed) {
    shutdown(c.fd, SHUT_WR);  // the held-back bytes and the end leave together
    CloseConnection(c);
  }
}

void Simulator::HandleLine(ClientConnection& c, std::string_view line) {
  if (c.listener->kind == EndpointKind::kControl) {
    Schedule(c, Control(std::string(line)));
    return;
  }
  if (c.doc_left > 0) {
    c.doc_bytes += line.size();
    if (c.doc_bytes > kMaxDocumentBytes) {
      // The rest of the document would read as requests: the connection ends.
      c.doc.clear();
      c.doc_left = 0;
      c.doc_bytes = 0;
      Schedule(c, "E 105 document too large\n", 0, false, true);
      return;
    }
    c.doc.emplace_back(line);
    if (--c.doc_left == 0) {
      Schedule(c, LabelDocument(c.doc));
      c.doc.clear();
      c.doc_bytes = 0;
    }
    return;
  }
  if (line == "PING") {
    Schedule(c, "PONG\n");
  } else if (line.rfind("Q ", 0) == 0) {
    HandleRequest(c, line);
  } else if (line.rfind("DOC ", 0) == 0 && c.listener->kind == EndpointKind::kVZ) {
    const std::string count(line.substr(4));
    const int n = count.size() <= 6 && !count.empty() && count.find_first_not_of("0123456789") == std::string::npos
                      ? std::stoi(count)
                      : -1;
    if (n < 1 || n > kMaxDocumentLines) {
      Schedule(c, "E 105 bad document size\n");
    } else {
      c.doc_left = n;
    }
  } else {
    Schedule(c, "E 105 unknown request\n");
  }
}

void Simulator::HandleRequest(ClientConnection& c, std::string_view line) {
  // "Q NN <record line>"
  if (line.size() < 4 || !isdigit(static_cast<unsigned char>(line[2])) ||
      !isdigit(static_cast<unsigned char>(line[3])) || (line.size() > 4 && line[4] != ' ')) {
    Schedule(c, "E 105 bad request\n");
    return;
  }
  const int addressed = (line[2] - '0') * 10 + (line[3] - '0');
  const std::string_view record = line.size() > 5 ? line.substr(5) : std::string_view();
  AnswerScope& scope = scope_;  // its list keeps its memory from one request to the next
  scope.scales.clear();
  scope.unit = false;
  scope.lists_every_scale_record = false;
  const Listener& l = *c.listener;
  if (l.kind == EndpointKind::kHN) {
    if (SimScale* s = Scale(l.scale)) scope.scales.push_back(s);
  } else {
    const Family family = l.kind == EndpointKind::kK4 ? Family::kK4 : l.kind == EndpointKind::kDRx ? Family::kDRx : Family::kVZ;
    if (addressed > 0) {
      SimScale* s = Scale(addressed);
      if (!s || s->GetFamily() != family) {
        Schedule(c, "E 106 no " + std::string(FamilyName(family)) + " scale " + std::to_string(addressed) + "\n");
        return;
      }
      scope.scales.push_back(s);
    } else {
      scope.scales = ScalesOf(family);
      scope.unit = true;
      scope.lists_every_scale_record = family == Family::kVZ;
    }
  }
  if (scope.scales.empty()) {
    Schedule(c, "E 106 no scale here\n");
    return;
  }
  Answer& answer = answer_;
  AnswerRecord(scope, record, answer);
  if (answer.silent) return;
  if (answer.delay_ms <= 0 && !answer.drop && !answer.hangup && AnswersAtOnce(c)) {
    AppendFrames(c.out, answer.lines);
    return;
  }
  Schedule(c, Frames(answer.lines), answer.delay_ms, answer.drop, answer.hangup);
}

std::string Simulator::LabelDocument(const std::vector<std::string>& doc) {
  // Every <article_specific_label> entry becomes the label settings of its
  // department and PLU on every VZ scale.
  int count = 0;
  std::string department, plu, temperature, offset;
  bool error = false;
  const std::vector<SimScale*> scales = ScalesOf(Family::kVZ);
  for (const SimScale* s : scales) error = error || s->GetFault().kind == FaultKind::kError;
  for (const std::string& line : doc) {
    if (line.find("<article_specific_label ") != std::string::npos) {
      department = plu = temperature = offset = "";
    } else if (line.find("<department_no>") != std::string::npos) {
      department = XmlValue(line, "department_no");
    } else if (line.find("<plu_no>") != std::string::npos) {
      plu = XmlValue(line, "plu_no");
    } else if (line.find("<storage_temperature>") != std::string::npos) {
      temperature = XmlValue(line, "storage_temperature");
    } else if (line.find("<best_before_date_offset>") != std::string::npos) {
      offset = XmlValue(line, "best_before_date_offset");
    } else if (line.find("</article_specific_label>") != std::string::npos && !error) {
      const std::string entry = "LABEL " + department + " " + plu + " " +
                                (temperature.empty() ? "-" : temperature) + " " + (offset.empty() ? "-" : offset);
      const std::string prefix = "LABEL " + department + " " + plu + " ";
      for (SimScale* s : scales) {
        auto& settings = s->LabelSettings();
        settings.erase(std::remove_if(settings.begin(), settings.end(),
                                      [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }),
                       settings.end());
        settings.push_back(entry);
      }
      ++count;
    }
  }
  return Frames({std::string("<result status=\"") + (error ? "F" : "0") + "\" labels=\"" + std::to_string(count) +
                 "\"/>"});
}

int Simulator::WaitForEvents(std::vector<epoll_event>& ready, Clock::time_point due) {
  const int capacity = static_cast<int>(ready.size());
  if (due == Clock::time_point::max()) return epoll_wait(epoll_fd_, ready.data(), capacity, -1);
  // A delayed answer is due to the microsecond: a wait in whole milliseconds
  // would hold every slow answer up to a millisecond past its time.
  const auto wait = std::clamp<long long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()).count(), 0, 60'000'000'000LL);
  if (precise_wait_) {
    const timespec timeout{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    const int n = epoll_pwait2(epoll_fd_, ready.data(), capacity, &timeout, nullptr);
    if (n >= 0 || errno != ENOSYS) return n;
    precise_wait_ = false;  // an older kernel: whole milliseconds, rounded up
  }
  return epoll_wait(epoll_fd_, ready.data(), capacity, static_cast<int>((wait + 999'999) / 1'000'000));
}

void Simulator::Run(volatile std::sig_atomic_t* stop, int wake_fd) {
  if (epoll_fd_ >= 0) close(epoll_fd_);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return;
  uint32_t wake_watching = kNotWatched;
  Watch(wake_fd, EPOLLIN, wake_watching);
  // A listener is watched from here on, or from when it opens again.
  for (auto& l : listeners_) {
    l->watching = kNotWatched;
    Watch(l->fd, EPOLLIN, l->watching);
  }
  for (auto& c : connections_) c->watching = kNotWatched;
  std::vector<epoll_event> ready(64);
  std::vector<uint32_t> fired;  // the events of the last wait, by fd
  std::vector<int> connection_fds;
  while (!quit_ && !(stop && *stop)) {
    // The clock is read only when some answer waits for its time.
    Clock::time_point now{};
    Clock::time_point next_due = Clock::time_point::max();
    for (auto& c : connections_) {
      if (c->closed) continue;
      if (!c->queue.empty()) {
        if (now == Clock::time_point{}) now = Clock::now();
        ReleaseDue(*c, now);
      }
      if (!c->out.empty() || c->close_when_flushed) WriteTo(*c);
      if (!c->queue.empty()) next_due = std::min(next_due, c->queue.front().due);
    }
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [](const std::unique_ptr<ClientConnection>& c) { return c->closed; }),
                       connections_.end());
    // What each connection waits for now; only changes reach the kernel.
    for (auto& c : connections_) {
      uint32_t events = c->close_when_flushed ? 0u : static_cast<uint32_t>(EPOLLIN);
      if (!c->out.empty()) events |= EPOLLOUT;
      Watch(c->fd, events, c->watching);
    }
    const int n = WaitForEvents(ready, next_due);
    if (n < 0 && errno != EINTR) break;
    const int count = std::max(n, 0);
    for (int i = 0; i < count; ++i) {
      const auto fd = static_cast<size_t>(ready[i].data.fd);
      if (fd >= fired.size()) fired.resize(fd + 1, 0);
      fired[fd] = ready[i].events;
    }
    const auto events_of = [&](int fd) -> uint32_t {
      return fd >= 0 && static_cast<size_t>(fd) < fired.size() ? fired[static_cast<size_t>(fd)] : 0;
    };
    if (wake_fd >= 0 && (events_of(wake_fd) & EPOLLIN)) break;
    // Listeners and connections added while handling keep their own turn;
    // an fd closed and reused meanwhile is left for the next wait.
    const size_t listener_count = listeners_.size();
    const size_t connection_count = connections_.size();
    connection_fds.clear();
    for (auto& c : connections_) connection_fds.push_back(c->fd);
    for (size_t i = 0; i < listener_count && i < listeners_.size(); ++i) {
      if (listeners_[i]->fd >= 0 && (events_of(listeners_[i]->fd) & EPOLLIN)) Accept(*listeners_[i]);
    }
    for (size_t i = 0; i < connection_count && i < connections_.size(); ++i) {
      ClientConnection& c = *connections_[i];
      if (c.closed || c.fd != connection_fds[i]) continue;
      const uint32_t events = events_of(c.fd);
      if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ReadFrom(c);
        // An answer due at once goes out now, not after another wait.
        if (!c.closed && !c.queue.empty()) ReleaseDue(c, Clock::now());
        if (!c.closed && (!c.out.empty() || c.close_when_flushed)) WriteTo(c);
      }
      if (!c.closed && (events & EPOLLOUT)) WriteTo(c);
    }
    for (int i = 0; i < count; ++i) fired[static_cast<size_t>(ready[i].data.fd)] = 0;
    if (n == static_cast<int>(ready.size())) ready.resize(ready.size() * 2);
  }
  // What is ready to go still goes (the reply to QUIT among it).
  for (auto& c : connections_) {
    if (c->closed) continue;
    ReleaseDue(*c, Clock::now());
    WriteTo(*c);
  }
}

}  // namespace sim
