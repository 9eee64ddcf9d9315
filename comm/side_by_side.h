// Scales of one family served side by side (HN, K4, and the DRx network's
// one exchange beside them, when their libraries allow it): the exchanges of
// one record line with several scales run at the same time, each
// destination on a thread of its own, while the line's walk through its
// scales goes on in scale order and takes each scale's answers when its
// turn comes, as if it had only now asked for them.
//
// Nothing of an exchange is logged while it runs: the walk logs it at its
// turn, so the log reads as that of a run that served one scale after
// another. Scales that share a destination are served one after another on
// one thread, in scale order (a K4 scale is its own destination). A library
// that keeps each scale's answer until it is received is served by a few
// threads, each taking a run of destinations: it sends the line to all of
// them first and then receives from each in turn, so that their waits
// overlap without a thread woken per destination; a scale slow to connect
// or silent until its timeout holds up the rest of its run, not the other
// runs. When a scale before them stops the run, the scales after it have
// still received the line (a one-after-another run would not have sent it
// to them).
//
// What the exchanges receive is held until the walk takes it, and counts
// against the line's AnswerBudget together with what the walk gathered:
// once the line's answers pass its limit, every exchange of the line ends,
// and the walk finds the budget spent when it comes to one that ended early.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/answer_budget.h"
#include "record/lines.h"
#include "transport/side_by_side_port.h"

namespace portaqx {

class SideBySide {
 public:
  // `port` is the family's transport; `concurrency` how many destinations
  // it serves at the same time.
  SideBySide(SideBySidePort& port, int32_t concurrency);
  ~SideBySide();
  SideBySide(const SideBySide&) = delete;
  SideBySide& operator=(const SideBySide&) = delete;

  struct Scale {
    int32_t number;
    std::string destination;
  };
  // Sends `line` to every scale of `scales` (in scale order) and collects
  // each one's answer lines: receiving goes on while a line begins with "3",
  // for at most `max_answer_lines` lines, as the walk itself would, and
  // while `budget` (the walk's, which outlives the exchanges) has room.
  // False, with nothing started, when no thread could be had for it.
  bool Start(const char* line, const std::vector<Scale>& scales, int32_t max_answer_lines, AnswerBudget& budget);
  bool Serves(int32_t scale) const;
  // At the scale's turn: waits for its exchange and logs its transmit;
  // the library's transmit result.
  int32_t Transmit(int32_t scale);
  // The scale's next answer line into `buffer`, logged; the library's result.
  // Past the last line of an exchange the budget ended early, the budget is
  // spent: the walk fails the line rather than taking what it has for the
  // whole answer.
  int32_t Receive(int32_t scale, char* buffer);
  // Waits until every exchange started has ended; nothing is served after.
  void Finish();

 private:
  struct Exchange {
    SideBySidePort::TransmitOutcome transmit;
    std::string line_sent;  // as the library left it
    std::vector<std::pair<int32_t, std::string>> answers;
    size_t next_answer = 0;
    bool sent = false;  // false when the budget was spent before its turn
  };
  struct Group {
    std::string destination;
    std::vector<int32_t> scales;
  };

  // A worker's buffers for one group of its run, of the size the library
  // may use.
  struct GroupBuffers {
    char destination[kLineBufferSize];
    char line[kLineBufferSize];
  };

  void Work();
  // Serves the groups [first, last): round by round, the next scale of
  // each group is sent the line, then each of them is received from.
  void ServeRun(size_t first, size_t last, std::vector<GroupBuffers>& buffers);
  void SendTo(int32_t scale, GroupBuffers& buffers);
  void ReceiveFrom(int32_t scale, GroupBuffers& buffers, char* answer);
  // Marks the group ended (with the failure that ended it, if any).
  void EndGroup(size_t index, const std::exception_ptr& failure);
  // The scale's group, once its exchanges have ended.
  Group& WaitForGroupOf(int32_t scale);

  SideBySidePort& port_;
  const size_t max_threads_;
  const bool keeps_answers_;
  // How many groups a worker takes at once: 1, or more when the library
  // keeps answers.
  size_t run_length_ = 1;
  std::string line_;
  int32_t max_answer_lines_ = 0;
  AnswerBudget* budget_ = nullptr;
  std::vector<Exchange> exchanges_;  // by scale number
  std::vector<int> group_of_;        // by scale number; -1: not served here
  std::vector<Group> groups_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_done_;
  size_t next_group_ = 0;  // the next group a worker takes
  size_t open_groups_ = 0;
  // By group: its exchanges have ended. The walk waits on its scale's
  // group alone, so a group ending wakes nobody who waits for another.
  std::unique_ptr<std::atomic<bool>[]> group_done_;
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace portaqx
