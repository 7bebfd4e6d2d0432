/*
 * Decides from owner, type and write permissions whether a file or directory belongs to the
 * effective user alone, and can first create a missing directory.
 */
#include "platform/own_files.h"

#include <unistd.h>

#include <cerrno>

#include "platform/name_rules.h"

bool isOwnFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// mkdir -p, each missing directory made 0700 (the umask can only narrow that).
void makeMissing(const std::string& path) {
  if (path.empty() || path == "/") return;
  struct stat st {};
  // lstat also finds a dangling link, so the recursion stops at whatever holds the name.
  if (::lstat(path.c_str(), &st) == 0) return;
  makeMissing(parentDirectory(path));
  if (::mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST) return;
}

}  // namespace

bool ownPrivateDirectory(const std::string& hostPath, bool make) {
  if (make) makeMissing(hostPath);
  struct stat st {};
  // Judged afresh after makeMissing, whose failures are not reported but show here.
  return ::lstat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
