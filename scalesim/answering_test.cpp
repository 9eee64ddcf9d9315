// The simulator answers every request with the same Answer object: nothing
// of one request's answer may carry over into the next.
#include "answering.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(AnsweringTest, AReusedAnswerKeepsNothingOfTheFaultsOfTheRequestBefore) {
  SimScale scale(1, Family::kHN, {1}, 7);
  const AnswerScope scope{{&scale}};
  const std::string status_question = "0000050000000100";
  Answer answer;

  struct Case {
    FaultKind fault;
    bool Answer::*flag;
  };
  for (const Case& c : {Case{FaultKind::kDrop, &Answer::drop}, Case{FaultKind::kHangup, &Answer::hangup}}) {
    scale.GetFault() = {c.fault, 1000};
    AnswerRecord(scope, status_question, answer);
    EXPECT_TRUE(answer.*c.flag);
    scale.GetFault() = {};
    AnswerRecord(scope, status_question, answer);
    EXPECT_FALSE(answer.*c.flag) << FaultName(c.fault);
  }

  scale.GetFault() = {FaultKind::kSlow, 250};
  AnswerRecord(scope, status_question, answer);
  EXPECT_EQ(answer.delay_ms, 250);
  scale.GetFault() = {};
  AnswerRecord(scope, status_question, answer);
  EXPECT_EQ(answer.delay_ms, 0);

  // An offline scale leaves an article request unanswered; once it is back,
  // the same request is answered again.
  const std::string article_request = "0002070000000101000001BENCHMARK ARTICLE                   000199";
  scale.GetFault() = {FaultKind::kOffline, 1000};
  AnswerRecord(scope, article_request, answer);
  EXPECT_TRUE(answer.silent);
  EXPECT_TRUE(answer.lines.empty());
  scale.GetFault() = {};
  AnswerRecord(scope, article_request, answer);
  EXPECT_FALSE(answer.silent);
  ASSERT_EQ(answer.lines.size(), 1u);
}

}  // namespace
}  // namespace sim
