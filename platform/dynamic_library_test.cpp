#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
