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

// Threads that serve a library which keeps answers: each sends to its run
// of destinations before receiving, so a few overlap all the waits; more
// than one, so that a scale slow to connect holds up only its own run.
constexpr size_t kWorkersWhenKeepingAnswers = 4;

}  // namespace

SideBySide::SideBySide(SideBySidePort& port, int32_t concurrency)
    : port_(port),
      max_threads_(static_cast<size_t>(std::clamp(concurrency, 1, kMaxScales))),
      keeps_answers_(port.KeepsAnswers()),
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
  size_t workers = std::min(max_threads_, groups_.size());
  run_length_ = 1;
  if (keeps_answers_ && workers > 1) {
    workers = std::min(workers, kWorkersWhenKeepingAnswers);
    run_length_ = (groups_.size() + workers - 1) / workers;
  }
  try {
    while (threads_.size() < workers) threads_.emplace_back([this] { Work(); });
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
  std::vector<GroupBuffers> buffers;  // grows to the longest run, kept for the next lines
  for (;;) {
    size_t first;
    size_t last;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || next_group_ < groups_.size(); });
      if (stopping_) return;
      first = next_group_;
      last = std::min(groups_.size(), first + run_length_);
      next_group_ = last;
    }
    try {
      ServeRun(first, last, buffers);
    } catch (...) {
      // The groups of the run still open end with the failure. They are
      // listed first: once the last of them ends, the next line may start.
      const std::exception_ptr failure = std::current_exception();
      size_t open[kMaxScales];
      size_t count = 0;
      for (size_t i = first; i < last; ++i) {
        if (!group_done_[i].load(std::memory_order_relaxed)) open[count++] = i;
      }
      for (size_t i = 0; i < count; ++i) EndGroup(open[i], failure);
    }
  }
}

void SideBySide::ServeRun(size_t first, size_t last, std::vector<GroupBuffers>& buffers) {
  const size_t count = last - first;
  if (buffers.size() < count) buffers.resize(count);
  // How many scales each group has, read now: once the run's last group
  // ended, the next line may replace the groups.
  size_t scale_counts[kMaxScales];
  size_t rounds = 0;
  for (size_t i = 0; i < count; ++i) {
    const Group& group = groups_[first + i];
    scale_counts[i] = group.scales.size();
    rounds = std::max(rounds, scale_counts[i]);
    CopyToLineBuffer(buffers[i].destination, group.destination.c_str());
    CopyToLineBuffer(buffers[i].line, line_.c_str());
  }
  char answer[kLineBufferSize];
  for (size_t round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < count; ++i) {
      if (round < scale_counts[i]) SendTo(groups_[first + i].scales[round], buffers[i]);
    }
    for (size_t i = 0; i < count; ++i) {
      if (round >= scale_counts[i]) continue;
      ReceiveFrom(groups_[first + i].scales[round], buffers[i], answer);
      if (round + 1 == scale_counts[i]) EndGroup(first + i, nullptr);
    }
  }
}

void SideBySide::SendTo(int32_t scale, GroupBuffers& buffers) {
  Exchange& exchange = exchanges_[static_cast<size_t>(scale)];
  if (budget_->Spent()) return;  // the line fails: it is sent to no more scales
  exchange.transmit = port_.TransmitToScale(scale, buffers.destination, buffers.line);
  exchange.sent = true;
  exchange.line_sent = buffers.line;
}

void SideBySide::ReceiveFrom(int32_t scale, GroupBuffers& buffers, char* answer) {
  Exchange& exchange = exchanges_[static_cast<size_t>(scale)];
  if (!exchange.sent || exchange.transmit.result != 0) return;
  for (int32_t received = 0; received < max_answer_lines_; ++received) {
    const int32_t result = port_.ReceiveFromScale(scale, buffers.destination, answer);
    if (!budget_->TakeWaiting(AnswerBudget::CostOf(answer))) break;  // the budget is spent
    exchange.answers.emplace_back(result, answer);
    if (result != 0 || answer[0] != '3') break;
  }
}

void SideBySide::EndGroup(size_t index, const std::exception_ptr& failure) {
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

SideBySide::Group& SideBySide::WaitForGroupOf(int32_t scale) {
  const auto index = static_cast<size_t>(group_of_[static_cast<size_t>(scale)]);
  std::atomic<bool>& done = group_done_[index];
  while (!done.load(std::memory_order_acquire)) done.wait(false, std::memory_order_acquire);
  std::lock_guard lock(mutex_);
  if (failure_) std::rethrow_exception(failure_);
  return groups_[index];
}

}  // namespace portaqx
