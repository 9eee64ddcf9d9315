// A run's Log for tests, whose messages are said on its Env's standard error
// as the driver says them.
#pragma once

#include "platform/message_sink.h"
#include "log/log.h"

namespace portaqx::test {

namespace detail {
struct SinkHolder {
  explicit SinkHolder(Env& env) : sink(env) {}
  StandardErrorSink sink;
};
}  // namespace detail

class TestLog : private detail::SinkHolder, public Log {
 public:
  explicit TestLog(Env& env) : detail::SinkHolder(env), Log(env, sink) {}
};

}  // namespace portaqx::test
