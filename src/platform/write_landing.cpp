#include "platform/write_landing.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/name_rules.h"

namespace {

// A link in a sticky directory that every user may write is followed only when it is the
// user's or the directory owner's (the kernel's protected_symlinks rule).
bool mayFollow(const std::string& link, const struct stat& st) {
  struct stat dir {};
  if (::stat(parentDirectory(link).c_str(), &dir) != 0) return true;  // then nothing is reached through it
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || st.st_uid == ::geteuid() || st.st_uid == dir.st_uid;
}

}  // namespace

ErrorCode landingOf(const std::string& named, Landing& out) {
  out = Landing{};
  std::string at = named;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (hops == 0 && errno != ENOENT) return writeErrorFromErrno(errno);
      // Nothing there: the name itself is made. Links that lead nowhere get their target made,
      // as the shell's redirect does, so that the link stays.
      out.path = hops > 0 ? at : named;
      if (hops > 0 && ::stat(named.c_str(), &out.st) == 0) {
        out.path = named;
        out.exists = true;
        out.throughMagicLink = true;
      }
      return ErrorCode::none;
    }
    if (!S_ISLNK(st.st_mode)) {
      out.path = at;
      out.exists = true;
      out.st = st;
      return ErrorCode::none;
    }
    if (!mayFollow(at, st)) return ErrorCode::foreignLink;
    char to[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), to, sizeof to);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof to) return writeErrorFromErrno(n < 0 ? errno : ENAMETOOLONG);
    const std::string text(to, static_cast<std::size_t>(n));
    at = text.front() == '/' ? text : joinHost(parentDirectory(at), text);
  }
  return writeErrorFromErrno(ELOOP);
}
