// libpk4func.so called directly, with the values a caller may hand it: its
// results, and that no text or coordinate can make it write anything but
// its own drawing.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "include/portaqx/maker_api.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScreenLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portaqx-pk4func-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    unlink((dir_ + "/results").c_str());
    unlink((dir_ + "/screen").c_str());
    rmdir(dir_.c_str());
  }

  // Runs `calls` in a child without a controlling terminal whose standard
  // error is a terminal (so the drawing goes there; what arrives is kept in
  // the file "screen"); what it writes to `results` comes back.
  template <typename Calls>
  std::string InChild(Calls calls) {
    const std::string results = dir_ + "/results";
    const std::string screen = dir_ + "/screen";
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      // The terminal keeps the bytes as written (raw) until they are read
      // below; the drawings of these tests stay far below what it holds.
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(2);
      const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
      termios mode{};
      if (terminal < 0 || tcgetattr(terminal, &mode) != 0) _exit(2);
      cfmakeraw(&mode);
      tcsetattr(terminal, TCSANOW, &mode);
      dup2(terminal, STDERR_FILENO);
      void* library = dlopen(PORTAQX_MAKERLIB_DIR "/libpk4func.so", RTLD_NOW | RTLD_LOCAL);
      FILE* out = fopen(results.c_str(), "w");
      if (library && out) calls(library, out);
      if (out) fclose(out);
      const int kept = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      char chunk[4096];
      for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) {
        if (write(kept, chunk, static_cast<size_t>(n)) != n) _exit(3);
      }
      _exit(library ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    screen_ = ReadAll(screen);
    return ReadAll(results);
  }

  std::string dir_;
  std::string screen_;
};

template <typename Fn>
Fn Entry(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST_F(ScreenLibraryTest, ResultsOfTheEntries) {
  const std::string results = InChild([](void* lib, FILE* out) {
    auto save = Entry<SCR_save_fn>(lib, "SCR_save");
    auto restore = Entry<SCR_restore_fn>(lib, "SCR_restore");
    auto color = Entry<SCR_color_fn>(lib, "SCR_color");
    auto window = Entry<SCR_window_fn>(lib, "SCR_window");
    auto message = Entry<SCR_message_fn>(lib, "SCR_message");
    auto odo_open = Entry<ODO_open_fn>(lib, "ODO_open");
    auto odo_update = Entry<ODO_update_fn>(lib, "ODO_update");
    auto odo_close = Entry<ODO_close_fn>(lib, "ODO_close");
    auto cnt_open = Entry<CNT_open_fn>(lib, "CNT_open");
    auto cnt_update = Entry<CNT_update_fn>(lib, "CNT_update");
    auto cnt_close = Entry<CNT_close_fn>(lib, "CNT_close");
    for (const char* name : {"SCR_box", "SCR_cursoron", "SCR_cursoroff", "SCR_cursor"}) {
      fprintf(out, "%s %s\n", name, dlsym(lib, name) ? "present" : "missing");
    }
    char text[] = "ok";
    fprintf(out, "restore before save %d\n", restore(0));
    fprintf(out, "cnt_update before open %d\n", cnt_update(1));
    fprintf(out, "save %d\n", save(1, 1, 80, 25));
    fprintf(out, "color 16 %d, -1 %d, 15/4 %d\n", color(16, 4), color(15, -1), color(15, 4));
    fprintf(out, "window empty %d, huge %d, zero %d, good %d\n", window(10, 10, 10, 17),
            window(10, 10, INT32_MAX, 17), window(0, 10, 70, 17), window(10, 10, 70, 17));
    fprintf(out, "message width 0 %d, null %d, far %d\n", message(3, 2, 0, text), message(3, 2, 55, nullptr),
            message(INT32_MAX, 2, 55, text));
    fprintf(out, "odo_open %d\n", odo_open(5, 4, 45));
    fprintf(out, "odo_update 8/2 %d, 0/5 %d, -3/1 %d, 10/20 %d, 10/-1 %d, 2147483647/2147483646 %d\n",
            odo_update(8, 2), odo_update(0, 5), odo_update(-3, 1), odo_update(10, 20), odo_update(10, -1),
            odo_update(INT32_MAX, INT32_MAX - 1));
    odo_update(3, 2);
    fprintf(out, "odo_close %d\n", odo_close());
    fprintf(out, "cnt_open %d\n", cnt_open(8, 6, 45));
    fprintf(out, "cnt_update %d\n", cnt_update(66));
    // Arguments are evaluated in no fixed order: one call with effects each.
    const int32_t closed = cnt_close(66);
    fprintf(out, "cnt_close %d, again %d\n", closed, cnt_close(66));
    const int32_t restored = restore(0);
    fprintf(out, "restore %d, again %d\n", restored, restore(0));
  });
  EXPECT_EQ(results,
            "SCR_box present\n"
            "SCR_cursoron present\n"
            "SCR_cursoroff present\n"
            "SCR_cursor present\n"
            "restore before save -1\n"
            "cnt_update before open -1\n"
            "save 0\n"
            "color 16 -1, -1 -1, 15/4 0\n"
            "window empty -1, huge -1, zero -1, good 0\n"
            "message width 0 -1, null -1, far -1\n"
            "odo_open 0\n"
            "odo_update 8/2 25, 0/5 0, -3/1 0, 10/20 100, 10/-1 0, 2147483647/2147483646 99\n"
            "odo_close 66\n"
            "cnt_open 0\n"
            "cnt_update 0\n"
            "cnt_close 0, again -1\n"
            "restore 0, again -1\n");
}

TEST_F(ScreenLibraryTest, TextCannotSteerTheTerminalAndFieldsStayInTheWindow) {
  InChild([](void* lib, FILE*) {
    Entry<SCR_save_fn>(lib, "SCR_save")(1, 1, 80, 25);
    Entry<SCR_window_fn>(lib, "SCR_window")(10, 10, 70, 17);
    char text[] = "A\x1b]2;owned\x07\x1b[2J\xe9Z";
    Entry<SCR_message_fn>(lib, "SCR_message")(3, 2, 200, text);
    Entry<SCR_restore_fn>(lib, "SCR_restore")(0);
  });
  // The text arrives as "A" + blanks and question marks + "Z", cut at the
  // window's right frame (column 69), after the move to row 11, column 12.
  const std::string shown = std::string("A ]2;owned  [2J?Z") + std::string(58 - 17, ' ');
  EXPECT_NE(screen_.find("\x1b[11;12H"), std::string::npos) << screen_;
  EXPECT_NE(screen_.find(shown + "\x1b[0m"), std::string::npos) << screen_;
  EXPECT_EQ(screen_.find("owned\x07"), std::string::npos);
  EXPECT_EQ(screen_.find(std::string(59, ' ') + " "), std::string::npos);  // nothing past the frame
}

}  // namespace
