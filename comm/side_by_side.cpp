#include "comm/side_by_side.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <system_error>

#include "config/com_destination.h"

namespace portaqx {

namespace {

// The code a transport answers when there is nothing to receive from.
constexpr int32_t kNoReceive = 206;

}  // namespace

SideBySide::SideBySide(SideBySidePort& port, int32_t concurrency)
    : port_(port),
      max_threads_(static_cast<size_t>(std::clamp(concurrency, 1, kMaxScales))),
      group_done_(std::make_unique<std::atomic<bool>[]>(kMaxScales)) {}

SideBySide::~SideBySide() {
  Finish();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool SideBySide::Start(const char* line, const std::vector<Scale>& scales, int32_t max_answer_lines,
                       AnswerBudget& budget) {
  Finish();
  port_.PrepareSideBySide();
  std::unique_lock lock(mutex_);
  line_ = line;
  max_answer_lines_ = max_answer_lines;
  budget_ = &budget;
  exchanges_.assign(kMaxScales + 1, Exchange{});
  group_of_.assign(kMaxScales + 1, -1);
  groups_.clear();
  std::map<std::string, int> group_by_destination;
  for (const Scale& scale : scales) {
    if (scale.number < 1 || scale.number > kMaxScales) continue;
    const auto [it, added] = group_by_destination.emplace(scale.destination, static_cast<int>(groups_.size()));
    if (added) groups_.push_back(Group{scale.destination, {}});
    groups_[static_cast<size_t>(it->second)].scales.push_back(scale.number);
    group_of_[static_cast<size_t>(scale.number)] = it->second;
  }
  next_group_ = 0;
  failure_ = nullptr;
  try {
    while (threads_.size() < std::min(max_threads_, groups_.size())) threads_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads serve as well, only slower; none at all serve nobody.
    if (threads_.empty()) {
      groups_.clear();
      group_of_.clear();
      return false;
    }
  }
  open_groups_ = groups_.size();
  for (size_t i = 0; i < groups_.size(); ++i) group_done_[i].store(false, std::memory_order_relaxed);
  // Woken workers find the lock free.
  lock.unlock();
  work_ready_.notify_all();
  return true;
}

bool SideBySide::Serves(int32_t scale) const {
  return scale >= 1 && scale <= kMaxScales && !group_of_.empty() && group_of_[static_cast<size_t>(scale)] >= 0;
}

int32_t SideBySide::Transmit(int32_t scale) {
  WaitForGroupOf(scale);
  const Exchange& exchange = exchanges_[static_cast<size_t>(scale)];
  // A line the budget kept from being sent: its receive finds the budget spent.
  if (!exchange.sent) return 0;
  port_.LogTransmit(exchange.transmit, exchange.line_sent.c_str());
  return exchange.transmit.result;
}

int32_t SideBySide::Receive(int32_t scale, char* buffer) {
  WaitForGroupOf(scale);
  Exchange& exchange = exchanges_[static_cast<size_t>(scale)];
  if (exchange.next_answer >= exchange.answers.size()) {
    // Past the end of an exchange the budget ended, the walk finds the
    // budget spent. Otherwise it asks no more often than the exchange
    // received; should it ever, there is nothing more to receive.
    buffer[0] = '\0';
    return kNoReceive;
  }
  auto& [result, text] = exchange.answers[exchange.next_answer++];
  port_.LogReceive(text.c_str(), result);
  CopyToLineBuffer(buffer, text.c_str());
  // The line moves to the walk: it is held there now, not here.
  budget_->ReleaseWaiting(AnswerBudget::CostOf(text));
  std::string().swap(text);
  return result;
}

void SideBySide::Finish() {
  std::unique_lock lock(mutex_);
  all_done_.wait(lock, [this] { return open_groups_ == 0; });
  group_of_.clear();
}

void SideBySide::Work() {
  // Stop requests are the main thread's to take; a library call here is
  // then not cut short either.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) {
    size_t index;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || next_group_ < groups_.size(); });
      if (stopping_) return;
      index = next_group_++;
    }
    std::exception_ptr failure;
    try {
      Serve(groups_[index]);
    } catch (...) {
      failure = std::current_exception();
    }
    bool last;
    {
      std::lock_guard lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      last = --open_groups_ == 0;
      // Set under the lock: Finish, once it saw the last group end, may
      // start the next line's groups at once.
      group_done_[index].store(true, std::memory_order_release);
    }
    group_done_[index].notify_all();
    if (last) all_done_.notify_all();
  }
}

void SideBySide::Serve(Group& group) {
  // Buffers of the size the library may use, as the transport hands it.
  char destination[kLineBufferSize];
  char line[kLineBufferSize];
  char answer[kLineBufferSize];
  CopyToLineBuffer(destination, group.destination.c_str());
  CopyToLineBuffer(line, line_.c_str());
  for (const int32_t scale : group.scales) {
    Exchange& exchange = exchanges_[static_cast<size_t>(scale)];
    if (budget_->Spent()) continue;  // the line fails: it is sent to no more scales
    exchange.transmit = port_.TransmitToScale(scale, destination, line);
    exchange.sent = true;
    exchange.line_sent = line;
    if (exchange.transmit.result != 0) continue;
    for (int32_t received = 0; received < max_answer_lines_; ++received) {
      const int32_t result = port_.ReceiveFromScale(scale, destination, answer);
      if (!budget_->TakeWaiting(AnswerBudget::CostOf(answer))) break;  // the budget is spent
      exchange.answers.emplace_back(result, answer);
      if (result != 0 || answer[0] != '3') break;
    }
  }
}

SideBySide::Group& SideBySide::WaitForGroupOf(int32_t scale) {
  const auto index = static_cast<size_t>(group_of_[static_cast<size_t>(scale)]);
  std::atomic<bool>& done = group_done_[index];
  while (!done.load(std::memory_order_acquire)) done.wait(false, std::memory_order_acquire);
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  return groups_[index];
}

}  // namespace portaqx
