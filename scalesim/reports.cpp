/*
 * Answers report requests from a scale's sales. BuildReport reads the record type (positions 2-6),
 * the function (10) and the department (11-14), keeps the sales of that department (all of them
 * for 0), and rejects functions the type does not offer. It then hands the request to one builder
 * per type. Each builder sums the sales into std::map tables, so keys come out in ascending order,
 * and builds its lines from a 16-character Head, a subtype or key, and zero-filled 11-character
 * amounts. SetMarkers runs last.
 */
#include "reports.h"

#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "record_text.h"

namespace sim {

namespace {

// Running totals for one key. customers counts the sales added, so per-customer quotients divide
// by the number of sales.
struct Sums {
  int64_t amount = 0;
  int64_t weight = 0;
  int64_t quantity = 0;
  int64_t margin = 0;
  int64_t customers = 0;  // one customer per sale

  void Add(const Sale& s) {
    amount += s.amount;
    weight += s.weight;
    quantity += s.quantity;
    margin += s.margin;
    ++customers;
  }
};

// line keeps the whole request so that each builder can read its own key or range fields from
// position 17 on.
struct Request {
  std::string line;
  int type = 0;
  int function = 0;
  int department = 0;
  std::string scale;  // two digits for positions 15-16
};

using Lines = std::vector<std::string>;

// Column 1 is a placeholder that SetMarkers overwrites. type_and_function fills 2-10, the
// department 11-14 and the scale 15-16, so fields start at 17. E.g. Head(r, "004040005", 0) for
// scale 1 gives "3004040005000001".
std::string Head(const Request& r, const char* type_and_function, int department) {
  return std::string("3") + type_and_function + Digits(department, 4) + r.scale;
}

void SetMarkers(Lines& lines) {
  // Every line must be non-empty; an empty vector is left as it is.
  for (size_t i = 0; i < lines.size(); ++i) lines[i][0] = i + 1 < lines.size() ? '3' : '1';
}

// A 19-character closing line. The type sits at 4-6, so positions 2-6 still read as the type, e.g.
// "00500".
std::string EndLine(const Request& r) { return "100" + Digits(r.type, 3) + "00060000" + r.scale + "255"; }

// Writes the five usual amounts at consecutive 11-character fields.
void PutSums(std::string& line, size_t pos, const Sums& s, int count = 5) {
  const int64_t values[] = {s.amount, s.weight, s.quantity, s.margin, s.customers};
  // Fields sit 11 apart, e.g. 19, 30, 41, 52 and 63 from position 19. A count of 4 leaves out
  // customers.
  for (int i = 0; i < count; ++i) PutNumber(line, pos + 11 * i, 11, values[i]);
}

// A zero divisor, such as a key with no customers, gives 0; otherwise the division truncates
// toward zero.
int64_t Quotient(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }

// Keyed reports (404, 406, 408): choose the keys that the function asks for.
template <typename Key>
std::vector<Key> ChooseKeys(const std::map<Key, Sums>& table, int function, const std::function<bool(const Key&)>& is_key,
                            const std::function<bool(const Key&)>& after_key,
                            const std::function<bool(const Key&)>& before_key) {
  // Relies on the map's ascending order: 3 takes the smallest key, 4 the largest, 5 the first key
  // after the asked one and 6 the last key before it. Function 2 keeps every key that is_key
  // accepts, which may be several. Any other function yields no keys.
  std::vector<Key> keys;
  switch (function) {
    case 2:
      for (const auto& [k, s] : table) {
        if (is_key(k)) keys.push_back(k);
      }
      break;
    case 3:
      if (!table.empty()) keys.push_back(table.begin()->first);
      break;
    case 4:
      if (!table.empty()) keys.push_back(table.rbegin()->first);
      break;
    case 5:
      for (const auto& [k, s] : table) {
        if (after_key(k)) {
          keys.push_back(k);
          break;
        }
      }
      break;
    case 6:
      for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (before_key(it->first)) {
          keys.push_back(it->first);
          break;
        }
      }
      break;
    case 7:
      for (const auto& [k, s] : table) keys.push_back(k);
      break;
  }
  return keys;
}

// Data lines of keyed reports carry "0003" on the first line and "0005" on
// the others, as the host's merged reports do.
void MarkKeyedLines(Lines& lines) {
  // Writing at 8 covers positions 8-10 and leaves column 7 as the head's "0".
  for (size_t i = 0; i < lines.size(); ++i) Put(lines[i], 8, i == 0 ? "003" : "005");
  SetMarkers(lines);
}

Lines OperatorReport(const Request& r, const std::vector<const Sale*>& sales) {
  std::map<int, Sums> table;
  for (const Sale* s : sales) table[s->operator_number].Add(*s);
  // When the key is missing or unreadable, function 2 finds nothing, while 5 and 6 compare against
  // 0.
  const std::optional<int64_t> key = ReadWholeNumber(r.line, 17, 2);
  const int k = key.value_or(0);
  Lines lines;
  for (int op : ChooseKeys<int>(
           table, r.function, [&](const int& o) { return key && o == k; }, [&](const int& o) { return o > k; },
           [&](const int& o) { return o < k; })) {
    std::string line = ZeroLine(Head(r, "004040005", 0), 297);
    PutNumber(line, 17, 2, op);
    PutSums(line, 19, table[op]);
    lines.push_back(line);
  }
  // When nothing is chosen, one line answers with "4" in column 7. For function 2 it echoes the
  // asked key at 17-18; e.g. key 09 on scale 1 gives "1004044003000001090...".
  if (lines.empty()) {
    std::string line = ZeroLine("1004044003" + Digits(0, 4) + r.scale, 297);
    if (r.function == 2) Put(line, 17, ReadText(r.line, 17, 2));
    return {line};
  }
  MarkKeyedLines(lines);
  return lines;
}

Lines GoodsReport(const Request& r, const std::vector<const Sale*>& sales) {
  using Key = std::tuple<int, int, int>;  // department, goods group, kind
  std::map<Key, Sums> table;
  for (const Sale* s : sales) table[{s->department, GoodsGroup(s->plu), SaleKind(*s)}].Add(*s);
  // asked takes the group from 17-20 and the kind from 21. has_key needs all of positions 17-21 to
  // read as a number.
  const Key asked{r.department, static_cast<int>(ReadWholeNumber(r.line, 17, 4).value_or(0)),
                  static_cast<int>(ReadWholeNumber(r.line, 21, 1).value_or(0))};
  const bool has_key = ReadWholeNumber(r.line, 17, 5).has_value();
  Lines lines;
  for (const Key& k : ChooseKeys<Key>(
           table, r.function,
           [&](const Key& x) {
             // Matches group and kind only; any department limit comes from the earlier filter, so
             // with department 0 one line per matching department can come back.
             return has_key && std::get<1>(x) == std::get<1>(asked) && std::get<2>(x) == std::get<2>(asked);
           },
           [&](const Key& x) { return x > asked; }, [&](const Key& x) { return x < asked; })) {
    std::string line = ZeroLine(Head(r, "004060005", std::get<0>(k)), 65);
    PutNumber(line, 17, 4, std::get<1>(k));
    PutNumber(line, 21, 1, std::get<2>(k));
    // Goods lines carry four sums, without customers.
    PutSums(line, 22, table[k], 4);
    lines.push_back(line);
  }
  if (lines.empty()) {
    std::string line = ZeroLine("1004064003" + Digits(r.department, 4) + r.scale, 65);
    if (r.function == 2) Put(line, 17, ReadText(r.line, 17, 5));
    return {line};
  }
  MarkKeyedLines(lines);
  return lines;
}

Lines PluReport(const Request& r, const std::vector<const Sale*>& sales) {
  using Key = std::pair<int, int>;  // department, PLU
  std::map<Key, Sums> table;
  for (const Sale* s : sales) table[{s->department, s->plu}].Add(*s);
  const std::optional<int64_t> plu = ReadWholeNumber(r.line, 17, 6);
  // Function 2 matches the PLU in every department left after the filter. Functions 5 and 6 order
  // by department first, then by PLU.
  const Key asked{r.department, static_cast<int>(plu.value_or(0))};
  Lines lines;
  for (const Key& k : ChooseKeys<Key>(
           table, r.function, [&](const Key& x) { return plu && x.second == asked.second; },
           [&](const Key& x) { return x > asked; }, [&](const Key& x) { return x < asked; })) {
    std::string line = ZeroLine(Head(r, "004080005", k.first), 110);
    PutNumber(line, 17, 6, k.second);
    // The EAN and the name are padded to 13 and 20 characters, so the sums start at 56.
    Put(line, 23, Padded(Ean(k.second), 13));
    Put(line, 36, Padded(ArticleName(k.second), 20));
    PutSums(line, 56, table[k], 4);
    lines.push_back(line);
  }
  if (lines.empty()) {
    std::string line = ZeroLine("1004084003" + Digits(r.department, 4) + r.scale, 110);
    if (r.function == 2) Put(line, 17, ReadText(r.line, 17, 6));
    return {line};
  }
  MarkKeyedLines(lines);
  return lines;
}

std::map<int, Sums> ByDepartment(const std::vector<const Sale*>& sales) {
  std::map<int, Sums> table;
  for (const Sale* s : sales) table[s->department].Add(*s);
  return table;
}

Lines DepartmentLines(const Request& r, const std::vector<const Sale*>& sales) {  // 401
  Lines lines;
  for (const auto& [dpt, sums] : ByDepartment(sales)) {
    // The function (2 or 7) does not change these lines.
    std::string line = ZeroLine(Head(r, "004010003", dpt), 115);
    PutSums(line, 17, sums);
    lines.push_back(line);
  }
  // With no sales, a single 115-character line answers, already marked "1".
  if (lines.empty()) return {ZeroLine("1004010002" + Digits(r.department, 4) + r.scale, 115)};
  SetMarkers(lines);
  return lines;
}

Lines DepartmentTotals(const Request& r, const std::vector<const Sale*>& sales) {  // 403
  Lines lines;
  for (const auto& [dpt, sums] : ByDepartment(sales)) {
    std::string line = ZeroLine(Head(r, "004030003", dpt), 71);
    PutSums(line, 17, sums);
    lines.push_back(line);
  }
  // The 19-character trailer is always appended, so the answer has at least one line and
  // SetMarkers gives the "1" to it.
  lines.push_back("1004030003" + Digits(0, 4) + r.scale + "255");
  SetMarkers(lines);
  return lines;
}

Lines TotalsReport(const Request& r, const std::vector<const Sale*>& sales) {  // 500
  std::map<int, Sums> operators;
  std::map<int, Sums> vat;
  Sums all;
  for (const Sale* s : sales) {
    operators[s->operator_number].Add(*s);
    vat[VatKey(*s)].Add(*s);
    all.Add(*s);
  }
  Lines lines;
  // Each operator gets a pair of lines: subtype 000 with the key at 20-21 and the sums from 22,
  // and subtype 001 with the key only.
  auto key_lines = [&](const std::string& key, const Sums& sums) {
    std::string a = ZeroLine(Head(r, "005000006", 0) + "000", 113);
    Put(a, 20, key);
    PutSums(a, 22, sums);
    lines.push_back(a);
    std::string b = ZeroLine(Head(r, "005000006", 0) + "001", 98);
    Put(b, 20, key);
    lines.push_back(b);
  };
  // Operators only: these scales know no self-service or prepacked sales.
  for (const auto& [op, sums] : operators) key_lines(Digits(op, 2), sums);
  std::string totals = ZeroLine(Head(r, "005000006", 0) + "002", 74);
  PutSums(totals, 20, all);
  lines.push_back(totals);
  std::string quotients = ZeroLine(Head(r, "005000006", 0) + "003", 52);
  // E.g. the test sales total 1550 cents over 3 customers, which gives 516.
  PutNumber(quotients, 20, 11, Quotient(all.amount, all.customers));
  PutNumber(quotients, 31, 11, Quotient(all.quantity, all.customers));
  PutNumber(quotients, 42, 11, Quotient(all.margin, all.customers));
  lines.push_back(quotients);
  const std::map<int, Sums> departments = ByDepartment(sales);
  // Department totals are written twice with the same figures, first as subtype 004 and then as
  // 005.
  for (const char* type : {"004", "005"}) {
    for (const auto& [dpt, sums] : departments) {
      std::string line = ZeroLine(Head(r, "005000006", dpt) + type, 74);
      PutSums(line, 20, sums);
      lines.push_back(line);
    }
  }
  // The 006 line appears only when total turnover is not zero.
  if (all.amount != 0) {
    std::string cash = ZeroLine(Head(r, "005000006", 0) + "006", 32);
    Put(cash, 20, "00");
    PutNumber(cash, 22, 11, all.amount);
    lines.push_back(cash);
  }
  for (const auto& [key, sums] : vat) {
    std::string line = ZeroLine(Head(r, "005000006", 0) + "007", 64);
    // VatKey gives a single digit, 1 or 2, which fits width 1.
    PutNumber(line, 20, 1, key);
    PutSums(line, 21, sums, 4);
    lines.push_back(line);
  }
  lines.push_back(EndLine(r));
  SetMarkers(lines);
  return lines;
}

// A range "from" at pos_from and "to" at pos_to (width w); to 0 means no
// upper bound; a request too short for the range selects everything.
std::function<bool(int)> Range(const std::string& line, size_t pos_from, size_t pos_to, size_t width) {
  // E.g. from 0101 with to 0000 accepts 101 and above; from 0101 with to 0101 accepts only 101.
  const std::optional<int64_t> from = ReadWholeNumber(line, pos_from, width);
  const std::optional<int64_t> to = ReadWholeNumber(line, pos_to, width);
  if (!from || !to) return [](int) { return true; };
  return [f = *from, t = *to](int v) { return v >= f && (t == 0 || v <= t); };
}

Lines DepartmentReport(const Request& r, const std::vector<const Sale*>& sales) {  // 502
  // The range fields are 17-20 and 21-24. A 16-character request cannot hold them, so every
  // department is listed.
  const auto in_range = Range(r.line, 17, 21, 4);
  Lines lines;
  for (const auto& [dpt, sums] : ByDepartment(sales)) {
    if (!in_range(dpt)) continue;
    std::string name = ZeroLine(Head(r, "005020006", dpt) + "000", 43);
    PutNumber(name, 20, 4, dpt);
    Put(name, 24, Padded(DepartmentName(dpt), 20));
    lines.push_back(name);
    std::string amounts = ZeroLine(Head(r, "005020006", dpt) + "001", 118);
    PutSums(amounts, 20, sums);
    lines.push_back(amounts);
    std::string ratios = ZeroLine(Head(r, "005020006", dpt) + "002", 55);
    // Ratios start at 23, so positions 20-22 stay "0".
    PutNumber(ratios, 23, 11, Quotient(sums.amount, sums.customers));
    PutNumber(ratios, 34, 11, Quotient(sums.quantity, sums.customers));
    PutNumber(ratios, 45, 11, Quotient(sums.margin, sums.customers));
    lines.push_back(ratios);
  }
  lines.push_back(EndLine(r));
  SetMarkers(lines);
  return lines;
}

Lines GoodsGroupReport(const Request& r, const std::vector<const Sale*>& sales) {  // 504
  // Here the range limits goods groups, not departments; GoodsGroup is worked out for each sale.
  const auto in_range = Range(r.line, 17, 21, 4);
  std::map<std::pair<int, int>, std::map<int, Sums>> groups;  // (department, group) -> kind
  for (const Sale* s : sales) {
    if (in_range(GoodsGroup(s->plu))) groups[{s->department, GoodsGroup(s->plu)}][SaleKind(*s)].Add(*s);
  }
  Lines lines;
  // Groups come out by department, then by group. Each group gets a 000 line, then one 001 line
  // for each kind it sold.
  for (const auto& [group, kinds] : groups) {
    std::string head = ZeroLine(Head(r, "005040006", group.first) + "000", 23);
    PutNumber(head, 20, 4, group.second);
    lines.push_back(head);
    for (const auto& [kind, sums] : kinds) {
      std::string detail = ZeroLine(Head(r, "005040006", group.first) + "001", 64);
      PutNumber(detail, 20, 1, kind);
      PutSums(detail, 21, sums, 4);
      lines.push_back(detail);
    }
  }
  lines.push_back(EndLine(r));
  SetMarkers(lines);
  return lines;
}

Lines TurnoverReport(const Request& r, const std::vector<const Sale*>& sales) {  // 505
  // The PLU range of the exchange library's request; the host's own 505
  // request is too short for it and selects every PLU.
  const auto in_range = r.line.size() >= 43 ? Range(r.line, 19, 38, 6) : [](int) { return true; };
  // Each department keeps per-PLU sums and per-kind sums side by side. Only sales inside the PLU
  // range count toward either.
  std::map<int, std::pair<std::map<int, Sums>, std::map<int, Sums>>> departments;  // PLUs, kinds
  for (const Sale* s : sales) {
    if (!in_range(s->plu)) continue;
    departments[s->department].first[s->plu].Add(*s);
    departments[s->department].second[SaleKind(*s)].Add(*s);
  }
  Lines lines;
  for (const auto& [dpt, content] : departments) {
    std::string name = ZeroLine(Head(r, "005050006", dpt) + "000", 43);
    PutNumber(name, 20, 4, dpt);
    Put(name, 24, Padded(DepartmentName(dpt), 20));
    lines.push_back(name);
    // The per-PLU lines (001) come before the per-kind lines (003) of the same department.
    for (const auto& [plu, sums] : content.first) {
      std::string line = ZeroLine(Head(r, "005050006", dpt) + "001", 102);
      PutNumber(line, 20, 6, plu);
      Put(line, 26, Padded(Ean(plu), 13));
      Put(line, 39, Padded(ArticleName(plu), 20));
      PutSums(line, 59, sums, 4);
      lines.push_back(line);
    }
    for (const auto& [kind, sums] : content.second) {
      std::string line = ZeroLine(Head(r, "005050006", dpt) + "003", 64);
      PutNumber(line, 20, 1, kind);
      PutSums(line, 21, sums, 4);
      lines.push_back(line);
    }
  }
  lines.push_back(EndLine(r));
  SetMarkers(lines);
  return lines;
}

// 509 hours, 511 operators, 512 departments, 517 goods groups: a key and
// turnover, pieces and customers per line.
Lines BriefReport(const Request& r, const std::vector<const Sale*>& sales) {
  std::map<int, Sums> table;
  // The key width is 2 for hours and operators and 4 for departments and goods groups, so lines
  // are 19 + width + 33 characters long, i.e. 54 or 56.
  size_t key_width = 2;
  for (const Sale* s : sales) {
    switch (r.type) {
      case 509: table[s->hour].Add(*s); break;
      case 511: table[s->operator_number].Add(*s); break;
      case 512: table[s->department].Add(*s); break;
      // The default case serves 517 only, since BuildReport sends just 509, 511, 512 and 517 here.
      default: table[GoodsGroup(s->plu)].Add(*s); break;
    }
  }
  if (r.type == 512 || r.type == 517) key_width = 4;
  Lines lines;
  // E.g. type 509 gives "005090006", the nine columns Head expects.
  const std::string type_and_function = "00" + Digits(r.type, 3) + "0006";
  for (const auto& [key, sums] : table) {
    std::string line = ZeroLine(Head(r, type_and_function.c_str(), 0) + "001", 19 + key_width + 33);
    PutNumber(line, 20, key_width, key);
    PutNumber(line, 20 + key_width, 11, sums.amount);
    PutNumber(line, 31 + key_width, 11, sums.quantity);
    PutNumber(line, 42 + key_width, 11, sums.customers);
    lines.push_back(line);
  }
  lines.push_back(EndLine(r));
  SetMarkers(lines);
  return lines;
}

}  // namespace

bool IsReportType(int t) {
  static const std::set<int> kTypes = {401, 403, 404, 406, 408, 500, 502, 504, 505, 509, 511, 512, 517};
  return kTypes.count(t) != 0;
}

std::optional<Lines> BuildReport(std::string_view request_line, const std::vector<Sale>& all_sales, int scale_field) {
  Request r;
  r.line = std::string(request_line);
  // Five digits at 2-6, so "00404" reads as 404. A request shorter than 10 characters has no
  // function and is no report.
  const std::optional<int64_t> type = ReadWholeNumber(request_line, 2, 5);
  const std::optional<int64_t> function = ReadWholeNumber(request_line, 10, 1);
  if (!type || !function || !IsReportType(static_cast<int>(*type))) return std::nullopt;
  r.type = static_cast<int>(*type);
  r.function = static_cast<int>(*function);
  r.department = static_cast<int>(ReadWholeNumber(request_line, 11, 4).value_or(0));
  // A negative department is treated as 0, meaning all departments.
  if (r.department < 0) r.department = 0;
  r.scale = Digits(scale_field, 2);

  // These pointers into all_sales are used only during this call; the answer holds copies of the
  // text.
  std::vector<const Sale*> sales;
  for (const Sale& s : all_sales) {
    if (r.department == 0 || s.department == r.department) sales.push_back(&s);
  }
  const bool keyed = r.type == 404 || r.type == 406 || r.type == 408;
  if (r.type < 500) {
    // Types below 500 take function 2 or 7, and the keyed ones also take 3-6. From 500 up only
    // function 6 is accepted, so "0005000002000000" is rejected.
    if (!(r.function == 2 || r.function == 7 || (keyed && r.function >= 3 && r.function <= 6))) return std::nullopt;
  } else if (r.function != 6) {
    return std::nullopt;
  }
  switch (r.type) {
    case 401: return DepartmentLines(r, sales);
    case 403: return DepartmentTotals(r, sales);
    case 404: return OperatorReport(r, sales);
    case 406: return GoodsReport(r, sales);
    case 408: return PluReport(r, sales);
    case 500: return TotalsReport(r, sales);
    case 502: return DepartmentReport(r, sales);
    case 504: return GoodsGroupReport(r, sales);
    case 505: return TurnoverReport(r, sales);
    default: return BriefReport(r, sales);
  }
}

}  // namespace sim
