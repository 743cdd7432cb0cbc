// Folders and files the machine makes get their modes whatever the umask.
#include "platform/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/testing/temp_machine.h"

namespace {

mode_t mode_of(const std::string& path) {
  struct stat info {};
  // 0 stands for a path that cannot be read; no mode expected in these tests is 0.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(HostFilesTest, MadeFoldersAndFilesHaveTheirModesWhateverTheUmask) {
  // Under 0077 a plain mkdir or open would cut 0755 to 0700 and 0644 to 0600; 0000 cuts nothing.
  for (const mode_t mask : {0000, 0002, 0077}) {
    plat::testing::temp_machine machine;
    const std::string top = machine.scratch() + "/a";
    // The umask belongs to the whole process, so it is put back before the first ASSERT_, which
    // could leave the function.
    const mode_t previous = ::umask(mask);
    const std::error_code made = plat::make_folders(top + "/b/c");
    const int fd = plat::open_file(top + "/b/file", O_WRONLY | O_CREAT | O_CLOEXEC);
    const int program = plat::open_file(top + "/b/program", O_WRONLY | O_CREAT | O_CLOEXEC, plat::program_mode);
    std::FILE* stream = plat::rewrite_file(top + "/b/stream");
    ::umask(previous);
    ASSERT_NE(stream, nullptr) << mask;
    std::fclose(stream);
    ASSERT_FALSE(made) << mask << ": " << made.message();
    ASSERT_GE(fd, 0) << mask;
    ASSERT_GE(program, 0) << mask;
    ::close(fd);
    ::close(program);
    for (const std::string& folder : {top, top + "/b", top + "/b/c"}) {
      EXPECT_EQ(mode_of(folder), 0755u) << mask << " " << folder;
    }
    EXPECT_EQ(mode_of(top + "/b/file"), 0644u) << mask;
    EXPECT_EQ(mode_of(top + "/b/stream"), 0644u) << mask;
    EXPECT_EQ(mode_of(top + "/b/program"), 0755u) << mask;
  }
}

TEST(HostFilesTest, AFileThereAlreadyKeepsItsModeAndAFileInThePlaceOfAFolderFails) {
  plat::testing::temp_machine machine;
  const std::string file = machine.scratch() + "/kept";
  // 0600 differs from file_mode, so a mode set anew on the existing file would show.
  const int first = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(first, 0);
  ::close(first);
  const int again = plat::open_file(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC);
  ASSERT_GE(again, 0);
  ::close(again);
  EXPECT_EQ(mode_of(file), 0600u);
  // Written again from its start, it keeps its mode and loses its old bytes.
  ASSERT_EQ(::truncate(file.c_str(), 10), 0);
  std::FILE* stream = plat::rewrite_file(file);
  ASSERT_NE(stream, nullptr);
  std::fputs("new", stream);
  std::fclose(stream);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The file had 10 bytes; without truncation it would still have 10 after "new" is written over
  // its start.
  EXPECT_EQ(info.st_size, 3);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(plat::open_file(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC), -1);
  EXPECT_EQ(errno, EEXIST);
  // The file stands where a parent folder is needed: make_folder() gets EEXIST for it and finds no
  // folder there.
  EXPECT_EQ(plat::make_folders(file + "/below"), std::errc::not_a_directory);
  // An error code that reads as false means success: the folder was there already.
  EXPECT_FALSE(plat::make_folder(machine.scratch()));
}

}  // namespace
