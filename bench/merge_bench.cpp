// Merging the report answers of 64 scales: time and peak memory of
// TranslateAnswers for the article report (408), the turnover report (505)
// and the totals report (500), at 500 and 5,000 lines per scale.
//
// Memory is counted by the global operator new/delete of this program:
// "list" is what the answer list holds, "peak" the most held at any moment
// during the merge, the list included.
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "comm/translate_answers.h"
#include "report_text.h"

namespace {

// Bytes held right now through the global operator new, counted by usable block size so that
// allocator slack is included; g_peak is the most held since Measure last set it to g_current.
size_t g_current = 0;
size_t g_peak = 0;

void* Allocate(size_t size) {
  // malloc(0) may return null, which the check below would take for a failure, so a zero-byte
  // request asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  // Adding the usable size rather than `size` lets Release subtract exactly the same amount from
  // the pointer alone, so g_current goes back to its old value once every block is freed.
  g_current += malloc_usable_size(p);
  g_peak = std::max(g_peak, g_current);
  return p;
}

void Release(void* p) {
  if (!p) return;
  g_current -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

// These replace the program's global allocation functions, so every string and vector, those built
// inside TranslateAnswers included, passes through the counters; the sized deletes ignore the size
// and count usable bytes like Allocate.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using bench::Num;
using bench::Put;

using portaqx::AnswerCounts;
using portaqx::AnswerList;

constexpr int kScales = 64;
constexpr int kDepartments = 20;

// A line of `length` "0" characters beginning with `header`.
std::string NewLine(const char* header, size_t length) {
  std::string line(length, '0');
  return Put(line, 1, header);
}

// Article report: every scale lists the same articles (or, `distinct`,
// articles of its own), spread over the departments.
AnswerList PluAnswers(int per_scale, bool distinct) {
  // Each scale sends per_scale lines: the first takes a header that differs from the rest, and the
  // last gets a leading "1". With `distinct` the PLU is s * per_scale + i + 1, so at 500 per
  // scale, scale 2 begins at 1001 and no key repeats; otherwise every scale lists PLUs 1 to
  // per_scale.
  AnswerList answers;
  answers.reserve(static_cast<size_t>(kScales * per_scale));
  for (int s = 0; s < kScales; ++s) {
    for (int i = 0; i < per_scale; ++i) {
      const int plu = distinct ? s * per_scale + i + 1 : i + 1;
      std::string line = NewLine(i == 0 ? "3004080003000000" : "3004080005000000", 110);
      if (i + 1 == per_scale) line[0] = '1';
      Put(line, 11, Num(plu % kDepartments + 1, 4));
      Put(line, 17, Num(plu, 6));
      Put(line, 23, "4000000" + Num(plu, 6));
      Put(line, 36, "ARTIKEL " + Num(plu, 6) + "      ");
      // The amounts mix in s * 3, so the same article carries different amounts on different
      // scales.
      for (int a = 0; a < 5; ++a) Put(line, 56 + 11 * a, Num((plu * 7 + s * 3 + a) % 100000, 11));
      answers.push_back(std::move(line));
    }
  }
  return answers;
}

// Turnover report: department lines, article lines, kind lines, end line.
AnswerList TurnoverAnswers(int per_scale) {
  AnswerList answers;
  // Each scale sends 20 department lines, per_scale article lines, 20 kind lines and one end line,
  // so at 500 per scale the reserve is exactly 64 × 561 = 35,904 lines.
  answers.reserve(static_cast<size_t>(kScales * (per_scale + 2 * kDepartments + 1)));
  for (int s = 0; s < kScales; ++s) {
    for (int d = 1; d <= kDepartments; ++d) {
      std::string line = NewLine("3005050006000000", 43);
      Put(line, 17, "000");
      Put(line, 20, Num(d, 4));
      Put(line, 24, "ABTEILUNG " + Num(d, 10));
      answers.push_back(std::move(line));
    }
    for (int plu = 1; plu <= per_scale; ++plu) {
      std::string line = NewLine("3005050006000000", 102);
      Put(line, 11, Num(plu % kDepartments + 1, 4));
      Put(line, 17, "001");
      Put(line, 20, Num(plu, 6));
      // PLU 1 gets the EAN suffix 007919 and PLU 2 015838; from PLU 127 on, the product wraps
      // modulo 1,000,000 (127 gives 005713).
      Put(line, 26, "4000000" + Num((plu * 7919) % 1000000, 6));
      Put(line, 39, "ARTIKEL " + Num(plu, 6) + "      ");
      for (int a = 0; a < 4; ++a) Put(line, 59 + 11 * a, Num((plu * 13 + s + a) % 100000, 11));
      answers.push_back(std::move(line));
    }
    for (int d = 1; d <= kDepartments; ++d) {
      std::string line = NewLine("3005050006000000", 64);
      Put(line, 11, Num(d, 4));
      Put(line, 17, "003");
      Put(line, 20, Num(d % 10, 1));
      for (int a = 0; a < 4; ++a) Put(line, 21 + 11 * a, Num(d * 100 + s + a, 11));
      answers.push_back(std::move(line));
    }
    answers.push_back("1005050006000000255");
  }
  return answers;
}

// Totals report: the keys 01 to 99, SB and VV, the counters, then
// department lines (004) that pass on, and the end line.
AnswerList TotalsAnswers(int per_scale) {
  AnswerList answers;
  // The reserve is exact once per_scale is at least 208: 202 key lines, 5 counter lines, then
  // department lines while lines + 1 < per_scale, then the end line, which at 500 gives 202 + 5 +
  // 292 + 1.
  answers.reserve(static_cast<size_t>(kScales * per_scale));
  constexpr int kWidths0[] = {11, 11, 11, 11, 11, 11, 5, 11, 5, 5};
  for (int s = 0; s < kScales; ++s) {
    int lines = 0;
    for (int key = 1; key <= 101; ++key, lines += 2) {
      const std::string k = key == 100 ? "SB" : key == 101 ? "VV" : Num(key, 2);
      std::string line0 = NewLine("3005000006000000", 113);
      Put(Put(line0, 17, "000"), 20, k);
      for (int a = 0, p = 22; a < 10; p += kWidths0[a], ++a) Put(line0, p, Num(key + s + a, kWidths0[a]));
      answers.push_back(std::move(line0));
      std::string line1 = NewLine("3005000006000000", 98);
      Put(Put(line1, 17, "001"), 20, k);
      for (int a = 0; a < 7; ++a) Put(line1, 22 + 11 * a, Num(key * 3 + a, 11));
      answers.push_back(std::move(line1));
    }
    for (const char* type : {"006", "007", "008", "009", "010"}) {
      std::string line = NewLine("3005000006000000", 64);
      Put(Put(line, 17, type), 40, "7");  // key 0, a second amount of 7
      answers.push_back(std::move(line));
      ++lines;
    }
    for (; lines + 1 < per_scale; ++lines) {
      std::string line = NewLine("3005000006000000", 74);
      // Since 207 lines come first, the department numbers start at 207 % 90 + 1 = 28 and then
      // cycle through 1 to 90.
      Put(Put(line, 11, Num(lines % 90 + 1, 4)), 17, "004");
      for (int a = 0; a < 5; ++a) Put(line, 20 + 11 * a, Num(lines + a, 11));
      answers.push_back(std::move(line));
    }
    answers.push_back("1005000006000000255");
  }
  return answers;
}

// lines and merged_lines give the list's size before and after TranslateAnswers; the byte figures
// come from the last round, and the times are the least over all rounds.
struct Figures {
  size_t lines = 0;
  size_t merged_lines = 0;
  size_t list_bytes = 0;
  size_t peak_bytes = 0;
  double best_ms = 0;      // wall clock
  double best_cpu_ms = 0;  // this process's processor time: steadier on a shared machine
};

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <typename Make>
Figures Measure(const std::string& record_line, Make make, int per_scale) {
  Figures f;
  f.best_ms = 1e30;
  f.best_cpu_ms = 1e30;
  for (int round = 0; round < 5; ++round) {
    const size_t before = g_current;
    // The list is built anew each round because TranslateAnswers changes the list it gets;
    // list_bytes is what building it added.
    AnswerList answers = make(per_scale);
    f.list_bytes = g_current - before;
    f.lines = answers.size();
    AnswerCounts counts{};
    // counts[s] is the number of lines up to the end of scale s: at 32,000 lines, counts[1] is
    // 500, counts[2] is 1,000 and counts[64] is 32,000, while slot 0 stays zero.
    for (int s = 1; s <= kScales && s < static_cast<int>(counts.size()); ++s) {
      counts[static_cast<size_t>(s)] = static_cast<int32_t>(answers.size() * static_cast<size_t>(s) / kScales);
    }
    // Resetting the peak here makes g_peak - before the most held during this merge above the
    // baseline, the list included.
    g_peak = g_current;
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    portaqx::TranslateAnswers(record_line, answers, counts);
    const auto stop = std::chrono::steady_clock::now();
    f.best_cpu_ms = std::min(f.best_cpu_ms, CpuMs() - cpu_start);
    f.best_ms = std::min(f.best_ms, std::chrono::duration<double, std::milli>(stop - start).count());
    f.peak_bytes = g_peak - before;
    f.merged_lines = answers.size();
  }
  return f;
}

template <typename Make>
void Report(const char* name, const std::string& record_line, Make make) {
  const Figures small = Measure(record_line, make, 500);
  const Figures large = Measure(record_line, make, 5000);
  for (const Figures& f : {small, large}) {
    std::printf("%-22s %7zu lines -> %6zu  %7.1f ms (cpu %7.1f ms)  list %9zu B  peak %9zu B  peak/list %.2f\n",
                name, f.lines, f.merged_lines, f.best_ms, f.best_cpu_ms, f.list_bytes, f.peak_bytes,
                static_cast<double>(f.peak_bytes) / static_cast<double>(f.list_bytes));
  }
  std::printf("%-22s time x%.1f (cpu x%.1f) for lines x%.1f\n\n", name, large.best_ms / small.best_ms,
              large.best_cpu_ms / small.best_cpu_ms,
              static_cast<double>(large.lines) / static_cast<double>(small.lines));
}

}  // namespace

int main(int argc, char** argv) {
  // An argument picks the reports whose name holds it ("408", "EAN").
  const std::string only = argc > 1 ? argv[1] : "";
  // An empty argument matches every name, because find("") returns 0.
  const auto Run = [&only](const char* name, const char* record_line, auto make) {
    if (std::string(name).find(only) != std::string::npos) Report(name, record_line, make);
  };
  std::printf("64 scales, best of 5 runs; peak includes the answer list itself\n\n");
  Run("408 same articles", "0004080002000000", [](int n) { return PluAnswers(n, false); });
  Run("408 distinct articles", "0004080002000000", [](int n) { return PluAnswers(n, true); });
  // The two 505 runs merge the same answers and differ only in the record line's last character,
  // which their names label as by PLU and by EAN.
  Run("505 by PLU", "000505000600000000", [](int n) { return TurnoverAnswers(n); });
  Run("505 by EAN", "000505000600000001", [](int n) { return TurnoverAnswers(n); });
  Run("500 totals", "0005000006000000", [](int n) { return TotalsAnswers(n); });
  return 0;
}
