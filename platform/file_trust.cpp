#include "platform/file_trust.h"

#include <sys/stat.h>

namespace portaqx {

std::string WhyNotOwnFile(const FileOwner& file, uint32_t user_id) {
  if (file.kind == FileOwner::Kind::kLink) return "it is a symbolic link";
  if (file.kind != FileOwner::Kind::kRegular) return "it is not a regular file";
  if (file.user_id != user_id) return "it belongs to another user";
  if (file.mode & S_IWOTH) return "every user may write it";
  if (file.mode & S_IWGRP) return "its group " + file.group_name + " may write it";
  return {};
}

// A group-writable folder counts: its members can do all that others can in a
// world-writable one. The sticky bit keeps others from removing or renaming
// our files, but not from planting their own or taking a name first.
std::string WhyFolderOpenToOthers(const FileOwner& folder) {
  const bool sticky = folder.mode & S_ISVTX;
  std::string who;
  if (folder.mode & S_IWOTH) {
    who = "every user";
  } else if (folder.mode & S_IWGRP) {
    who = "the group " + folder.group_name;
  } else {
    return {};
  }
  if (!sticky) return who + " may write it, and without the sticky bit may also remove or replace the files in it";
  return who + " may write it (sticky bit set): others can put files of their own in it";
}

std::string DescribeOwner(const FileOwner& file) {
  const std::string number = std::to_string(file.user_id);
  return file.user_name == number ? "user " + number : file.user_name + " (user " + number + ")";
}

}  // namespace portaqx
