#include "kvtool/record_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/drive_names.h"

namespace {

constexpr std::size_t outputPiece = 1 << 20;

}  // namespace

bool openOutput(const std::string& path, Output& out, std::string& error) {
  // The disk layer ignores SIGPIPE for its printer pipes; a reader that stops reading ends
  // kvtool quietly, as it ends grep or sqlite3 (`kvtool export X | head`).
  std::signal(SIGPIPE, SIG_DFL);
  out = Output{};
  out.buffer.reserve(outputPiece + 4096);
  if (path.empty() || path == "-") return true;
  out.path = path;
  // A file is written beside and renamed into place only when it is whole, so that a full disk
  // or an interrupted export never leaves an earlier export cut short. A pipe or device (and
  // /dev/stdout) is written directly; a link is followed to the file it names.
  struct stat st {};
  std::string target = path;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    if (exists) {
      if (std::optional<std::string> real = diskNames::resolvedPath(path)) target = std::move(*real);
    }
    const std::size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kvtool-XXXXXX";
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
    mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(out.fd, exists ? (st.st_mode & 07777) : (0666 & ~mask));
    out.temp = std::move(temp);
    out.target = std::move(target);
  } else {
    out.fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (out.fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  out.owned = true;
  return true;
}

namespace {

void writeOut(Output& out) {
  std::size_t done = 0;
  while (done < out.buffer.size() && out.error == 0) {
    ssize_t n = ::write(out.fd, out.buffer.data() + done, out.buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  out.buffer.clear();
}

}  // namespace

Output::~Output() {
  if (owned) ::close(fd);
  if (!temp.empty()) ::unlink(temp.c_str());
}

void flushWhenFull(Output& out) {
  if (out.buffer.size() >= outputPiece) writeOut(out);
}

bool closeOutput(Output& out, std::string& error) {
  writeOut(out);
  if (out.owned && ::close(out.fd) != 0 && out.error == 0) out.error = errno;
  out.owned = false;
  if (!out.temp.empty()) {
    if (out.error == 0 && ::rename(out.temp.c_str(), out.target.c_str()) != 0) out.error = errno;
    if (out.error != 0) ::unlink(out.temp.c_str());
    out.temp.clear();
  }
  if (out.error != 0) {
    error = (out.path.empty() ? std::string("standard output") : out.path) + ": " + std::strerror(out.error);
    return false;
  }
  return true;
}
