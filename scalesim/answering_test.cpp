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

// A unit (the DRx network here) answers a line for all scales with the
// scales the program's routing plan reaches: an offline one among them
// leaves an article request unanswered.
TEST(AnsweringTest, AUnitAnswersWithTheScalesTheLineReaches) {
  SimScale three(3, Family::kDRx, {5}, 7);
  SimScale four(4, Family::kDRx, {7}, 7);
  SimScale sixty_four(64, Family::kDRx, {5}, 7);
  AnswerScope scope{{&three, &four, &sixty_four}};
  scope.unit = true;
  struct Case {
    const char* what;
    SimScale* offline;
    std::string department_and_scale;
    bool silent;
  } const cases[] = {
      {"department 5 reaches scale 3", &three, "000500", true},
      {"scale 64 only when named", &sixty_four, "000500", false},
      {"a named scale 64", &sixty_four, "000564", true},
      {"department 7 leaves scale 3 out", &three, "000700", false},
      {"a negative department reaches no scale", &three, "-00500", false},
  };
  Answer answer;
  for (const Case& c : cases) {
    c.offline->GetFault() = {FaultKind::kOffline, 1000};
    AnswerRecord(scope, "0002070000" + c.department_and_scale + "000001BENCHMARK ARTICLE                   000199", answer);
    EXPECT_EQ(answer.silent, c.silent) << c.what;
    c.offline->GetFault() = {};
  }
}

}  // namespace
}  // namespace sim
