// The control port: one command a line, answered by data lines and then
// "OK" or "ERR <reason>". Commands (scale 0 means every scale):
//
//   PING                          -> PONG
//   SCALES                        -> "SCALE <n> <family> <fault> <departments...>"
//   SALES <scale> <count>         generates <count> more sales
//   SALE <scale> <dept> <plu> <operator> <hour> <qty> <grams> <cents> <margin>
//   LIST-SALES <scale>            -> "SALE ..." in the form SALE takes
//   CLEAR-SALES <scale>
//   RECORDS <scale>               -> "RECORD <n> <line>" and "LABEL ..." lines
//   FAULT <scale> <kind> [ms]     none, offline, slow, drop, hangup, error
//   STATS                         -> "ACCEPTED <endpoint> <count>"
//   QUIT                          stops the simulator
#include <sstream>

#include "simulator.h"

namespace sim {

namespace {

bool ParseNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= low && value <= high;
}

}  // namespace

std::string Simulator::Control(const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string a; in >> a && args.size() < 16;) args.push_back(a);
  std::string reply;

  // The scales a command names: one, or every scale for 0.
  std::vector<SimScale*> chosen;
  auto choose = [&](const std::string& text) {
    int number = 0;
    if (!ParseNumber(text, 0, 64, number)) return false;
    if (number == 0) {
      for (auto& [n, s] : scales_) chosen.push_back(s.get());
      return true;
    }
    if (SimScale* s = Scale(number)) chosen.push_back(s);
    return !chosen.empty();
  };

  if (verb == "PING") return "PONG\nOK\n";
  if (verb == "QUIT") {
    quit_ = true;
    return "OK\n";
  }
  if (verb == "SCALES") {
    for (auto& [n, s] : scales_) {
      reply += "SCALE " + std::to_string(n) + " " + FamilyName(s->GetFamily()) + " " + FaultName(s->GetFault().kind);
      for (int d : s->Departments()) {
        if (d != 0) reply += " " + std::to_string(d);
      }
      reply += "\n";
    }
    return reply + "OK\n";
  }
  if (verb == "STATS") {
    for (const auto& l : listeners_) {
      const char* names[] = {"control", "k4", "drx", "vz", "hn"};
      reply += "ACCEPTED " + std::string(names[static_cast<int>(l->kind)]) +
               (l->kind == EndpointKind::kHN ? std::to_string(l->scale) : "") + " " + std::to_string(l->accepted) + "\n";
    }
    return reply + "OK\n";
  }
  if (verb == "SALES" && args.size() == 2) {
    int count = 0;
    if (!choose(args[0]) || !ParseNumber(args[1], 0, 100000, count)) return "ERR bad arguments\n";
    for (SimScale* s : chosen) s->GenerateSales(count);
    return "OK\n";
  }
  if (verb == "SALE") {
    Sale sale;
    std::string text;
    for (const std::string& a : args) text += a + " ";
    if (!ParseSale(text, sale) || !Scale(sale.scale)) return "ERR bad sale\n";
    Scale(sale.scale)->AddSale(sale);
    return "OK\n";
  }
  if ((verb == "LIST-SALES" || verb == "CLEAR-SALES" || verb == "RECORDS") && args.size() == 1) {
    if (!choose(args[0])) return "ERR no such scale\n";
    for (SimScale* s : chosen) {
      if (verb == "CLEAR-SALES") s->ClearSales();
      if (verb == "LIST-SALES") {
        for (const Sale& sale : s->Sales()) reply += "SALE " + FormatSale(sale) + "\n";
      }
      if (verb == "RECORDS") {
        for (const std::string& line : s->Master().Dump()) reply += "RECORD " + std::to_string(s->Number()) + " " + line + "\n";
        for (const std::string& label : s->LabelSettings()) reply += label + "\n";
      }
    }
    return reply + "OK\n";
  }
  if (verb == "FAULT" && (args.size() == 2 || args.size() == 3)) {
    Fault fault;
    fault.slow_ms = settings_.slow_ms;
    if (!choose(args[0]) || !ParseFault(args[1], fault.kind)) return "ERR bad arguments\n";
    if (args.size() == 3 && !ParseNumber(args[2], 0, 600000, fault.slow_ms)) return "ERR bad delay\n";
    std::string errors;
    for (SimScale* s : chosen) {
      std::string error;
      if (!SetFault(*s, fault, error)) errors += (errors.empty() ? "" : "; ") + error;
    }
    return errors.empty() ? "OK\n" : "ERR " + errors + "\n";
  }
  return "ERR unknown command\n";
}

}  // namespace sim
