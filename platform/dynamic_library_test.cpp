#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace portaqx {
namespace {

TEST(MakerLibraryFileName, MapsWindowsNames) {
  EXPECT_EQ(MakerLibraryFileName("pk4com.dll"), "libpk4com.so");
  EXPECT_EQ(MakerLibraryFileName("PK4COM.DLL"), "libpk4com.so");
  EXPECT_EQ(MakerLibraryFileName("VZPorta.dll"), "libvzporta.so");
  EXPECT_EQ(MakerLibraryFileName("rslink"), "librslink.so");
}

TEST(DynamicLibrary, SearchesTheLibraryPathFirst) {
  setenv("PORTAQX_LIBRARY_PATH", "/nonexistent:" PORTAQX_FAKELIB_DIR, 1);
  const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load("PortaHN.dll");
  unsetenv("PORTAQX_LIBRARY_PATH");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->Symbol("IP_transmitstring"), nullptr);
  EXPECT_EQ(library->Symbol("NoSuchEntry"), nullptr);
  EXPECT_EQ(DynamicLibrary::Load("nosuchlibrary.dll"), nullptr);
}

TEST(DynamicLibrary, NotesWhereItLookedAndWhyAFileDidNotLoad) {
  char pattern[] = "/tmp/portaqx-dynlib-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/libjunk.so") << "not a shared object";
  setenv("PORTAQX_LIBRARY_PATH", (dir + ":" PORTAQX_FAKELIB_DIR).c_str(), 1);

  LibraryLoadAttempt junk;
  EXPECT_EQ(DynamicLibrary::Load("junk.dll", &junk), nullptr);
  ASSERT_EQ(junk.failures.size(), 1u);
  EXPECT_EQ(junk.failures[0].first, dir + "/libjunk.so");
  EXPECT_NE(junk.failures[0].second.find("libjunk.so"), std::string::npos) << junk.failures[0].second;
  EXPECT_TRUE(junk.path.empty());

  LibraryLoadAttempt missing;
  EXPECT_EQ(DynamicLibrary::Load("nosuchlibrary.dll", &missing), nullptr);
  EXPECT_EQ(missing.file_name, "libnosuchlibrary.so");
  EXPECT_TRUE(missing.failures.empty());
  ASSERT_GE(missing.folders.size(), 2u);
  EXPECT_EQ(missing.folders[0], dir);
  EXPECT_EQ(missing.folders[1], PORTAQX_FAKELIB_DIR);

  LibraryLoadAttempt found;
  EXPECT_NE(DynamicLibrary::Load("portahn.dll", &found), nullptr);
  EXPECT_EQ(found.path, PORTAQX_FAKELIB_DIR "/libportahn.so");
  unsetenv("PORTAQX_LIBRARY_PATH");
  std::filesystem::remove_all(dir);
}

int32_t AnswerSeven() { return 7; }

TEST(DynamicLibrary, InProcessLibrariesComeFirstAndCanBeRemoved) {
  DynamicLibrary::RegisterInProcess("inprocess.dll", [](const char* name) -> void* {
    return std::string(name) == "openport" ? reinterpret_cast<void*>(&AnswerSeven) : nullptr;
  });
  const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load("InProcess.DLL");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Entry<int32_t (*)()>("openport")(), 7);
  EXPECT_EQ(library->Symbol("closeport"), nullptr);
  DynamicLibrary::RegisterInProcess("inprocess.dll", nullptr);
  EXPECT_EQ(DynamicLibrary::Load("inprocess.dll"), nullptr);
}

}  // namespace
}  // namespace portaqx
