#include "comm/communication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_env.h"
#include "log/test_log.h"

namespace portaqx {
namespace {

// Notes which destination each transmit went to, and whether the family
// was asked to finish a scale answer.
class NotingTransport final : public FamilyTransport {
 public:
  NotingTransport(std::string family, std::vector<std::string>& calls) : family_(std::move(family)), calls_(calls) {}
  int32_t Open() override { return 0; }
  int32_t Close() override { return exchange_result; }
  int32_t Receive(char* buffer) override {
    buffer[0] = '\0';
    return 0;
  }
  int32_t Transmit(char*) override {
    calls_.push_back(family_ + " transmit " + destination_);
    return 0;
  }
  void SetDestination(std::string_view destination) override { destination_ = destination; }
  void FinishScaleAnswer(std::string_view, AnswerList&) override { calls_.push_back(family_ + " finish"); }
  int32_t ExchangeResult() const override { return exchange_result; }

  int32_t exchange_result = 0;

 private:
  std::string family_;
  std::vector<std::string>& calls_;
  std::string destination_;
};

class CommunicationTest : public ::testing::Test {
 protected:
  CommunicationTest() {
    env_.SetEnv("PORTAQX_SYSCONFDIR", "/etc/portaqx");
    env_.Files()["/etc/portaqx/registry.reg"] =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brovik\\PortaK4 Server]\r\n\"CommDriver\"=dword:00000002\r\n";
    env_.Files()["/etc/portaqx/brscales.ini"] =
        "[Logging]\r\nLevel=0\r\n[defaultscale]\r\nconnection=3\r\ndestination=default-hn:9\r\n"
        "[Scale1]\r\nConnection=3\r\nDestination=hn1:1\r\n[Scale2]\r\nConnection=4\r\n";
  }
  TransportFactory Fakes() {
    return [this](Log&) {
      TransportSet set;
      for (const MakerFamily& family : MakerFamilies()) {
        auto fake = std::make_unique<NotingTransport>(family.name, calls_);
        fakes_[family.connection] = fake.get();
        set[family.connection] = std::move(fake);
      }
      return set;
    };
  }

  MemoryEnv env_;
  test::TestLog log_{env_};
  std::vector<std::string> calls_;
  std::array<NotingTransport*, kConnectionSlots> fakes_{};
};

// A scale of its own family is reached at its own destination; one that no
// family reaches goes to the default connection, at the default destination.
TEST_F(CommunicationTest, AnHNScaleAndTheDefaultConnectionAreEachToldTheirDestination) {
  TCommunication comm(log_, Fakes());
  char line[kLineBufferSize] = "0001000000000000";
  for (const int scale : {1, 5, 1}) {
    comm.SelectScale(scale);
    EXPECT_EQ(comm.Transmit(line), 0);
  }
  EXPECT_EQ(calls_, (std::vector<std::string>{"HN transmit hn1:1", "HN transmit default-hn:9", "HN transmit hn1:1"}));
  EXPECT_TRUE(comm.LoadedLibraries().empty()) << "fakes load no library";
}

// A scale answer (record type 200, function 2) is finished by the family
// that answered it, and the code of an exchange that did not deliver is the
// close's result.
TEST_F(CommunicationTest, TheAnsweringFamilyFinishesAScaleAnswerAndTheCloseTellsAFailedExchange) {
  TCommunication comm(log_, Fakes());
  AnswerList answers;
  comm.SelectScale(2);
  EXPECT_TRUE(comm.FinishAnswer("0002000002000002", answers));
  comm.SelectScale(1);
  EXPECT_TRUE(comm.FinishAnswer("0002000001000001", answers)) << "another function is left as it is";
  EXPECT_EQ(calls_, (std::vector<std::string>{"VZ finish"}));
  fakes_[kVZ]->exchange_result = 230;
  EXPECT_EQ(comm.Close(), 230);
}

}  // namespace
}  // namespace portaqx
