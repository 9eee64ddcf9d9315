// Where the messages meant for the person who runs the program go. The layers
// below the driver never write to standard error themselves: they hand their
// messages (through the run's Log) to the sink the driver gave, which says
// them in the order they came.
#pragma once

#include <string_view>

#include "platform/env.h"

namespace portaqx {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // `text` as it is to be said, with its "portaqx: " and its line end.
  virtual void Say(std::string_view text) = 0;
};

// Says each message at once on the standard error of `env`; made by the
// programs themselves (the driver, the check) and by tests.
class StandardErrorSink final : public MessageSink {
 public:
  explicit StandardErrorSink(Env& env) : env_(env) {}
  void Say(std::string_view text) override { env_.WriteStderr(text); }

 private:
  Env& env_;
};

}  // namespace portaqx
