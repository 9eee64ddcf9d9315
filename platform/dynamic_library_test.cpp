/*
 * Exercises DynamicLibrary against fake maker libraries in PORTAQX_FAKELIB_DIR. The cases cover
 * the Windows name mapping and the search order of the library path. They also cover what a
 * LibraryLoadAttempt records for an unloadable file, a missing library and a found one, and
 * libraries registered inside the process.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstdlib>  // mkdtemp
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
  // A folder that does not exist comes first, so Load must pass over it and find the library in
  // the fake-library folder.
  const std::string library_path = "/nonexistent:" PORTAQX_FAKELIB_DIR;
  const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load("PortaHN.dll", library_path, nullptr);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->Symbol("IP_transmitstring"), nullptr);
  EXPECT_EQ(library->Symbol("NoSuchEntry"), nullptr);
  EXPECT_EQ(DynamicLibrary::Load("nosuchlibrary.dll", library_path, nullptr), nullptr);
}

TEST(DynamicLibrary, NotesWhereItLookedAndWhyAFileDidNotLoad) {
  char pattern[] = "/tmp/portaqx-dynlib-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The right file name but not a shared object: dlopen fails, and since the file exists the
  // failure is noted.
  std::ofstream(dir + "/libjunk.so") << "not a shared object";
  const std::string library_path = dir + ":" PORTAQX_FAKELIB_DIR;

  LibraryLoadAttempt junk;
  EXPECT_EQ(DynamicLibrary::Load("junk.dll", library_path, &junk), nullptr);
  ASSERT_EQ(junk.failures.size(), 1u);
  EXPECT_EQ(junk.failures[0].first, dir + "/libjunk.so");
  EXPECT_NE(junk.failures[0].second.find("libjunk.so"), std::string::npos) << junk.failures[0].second;
  EXPECT_TRUE(junk.path.empty());

  LibraryLoadAttempt missing;
  EXPECT_EQ(DynamicLibrary::Load("nosuchlibrary.dll", library_path, &missing), nullptr);
  EXPECT_EQ(missing.file_name, "libnosuchlibrary.so");
  EXPECT_TRUE(missing.failures.empty());
  // At least two, since the folder beside the program may follow the library path's folders.
  ASSERT_GE(missing.folders.size(), 2u);
  EXPECT_EQ(missing.folders[0], dir);
  EXPECT_EQ(missing.folders[1], PORTAQX_FAKELIB_DIR);

  LibraryLoadAttempt found;
  EXPECT_NE(DynamicLibrary::Load("portahn.dll", library_path, &found), nullptr);
  EXPECT_EQ(found.path, PORTAQX_FAKELIB_DIR "/libportahn.so");
  std::filesystem::remove_all(dir);
}

// Handed out by the in-process resolver as the openport entry.
int32_t AnswerSeven() { return 7; }

TEST(DynamicLibrary, InProcessLibrariesComeFirstAndCanBeRemoved) {
  DynamicLibrary::RegisterInProcess("inprocess.dll", [](const char* name) -> void* {
    return std::string(name) == "openport" ? reinterpret_cast<void*>(&AnswerSeven) : nullptr;
  });
  const std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load("InProcess.DLL", std::nullopt, nullptr);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->Entry<int32_t (*)()>("openport")(), 7);
  EXPECT_EQ(library->Symbol("closeport"), nullptr);
  DynamicLibrary::RegisterInProcess("inprocess.dll", nullptr);
  // With the registration gone, Load falls back to the file search, which finds no
  // libinprocess.so.
  EXPECT_EQ(DynamicLibrary::Load("inprocess.dll", std::nullopt, nullptr), nullptr);
}

}  // namespace
}  // namespace portaqx
