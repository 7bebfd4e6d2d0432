#include "kvtool/record_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "kvtool/database_file.h"
#include "platform/message.h"
#include "platform/safe_write.h"
#include "platform/translate.h"

namespace {

constexpr std::size_t outputPiece = 1 << 20;

}  // namespace

bool openOutput(const std::string& path, Output& out, std::string& error) {
  // The disk layer ignores SIGPIPE for its printer pipes; a reader that stops reading ends
  // kvtool quietly, as it ends grep or sqlite3 (`kvtool export X | head`).
  std::signal(SIGPIPE, SIG_DFL);
  // flushWhenFull looks only after text was appended, so the buffer may pass the piece size; the
  // extra 4096 bytes take that without a new allocation.
  out.buffer.reserve(outputPiece + 4096);
  if (path.empty() || path == "-") return true;
  out.path = path;
  if (ErrorCode c = prepareOutputWrite(path, out.file); c != ErrorCode::none) {
    error = path + ": " + errorText(c);
    return false;
  }
  return true;
}

namespace {

void writeOut(Output& out) {
  if (outputFailed(out)) {
    out.buffer.clear();
    return;
  }
  if (out.encoder.converter != nullptr) {
    // Every character has a form there: the export checked them before it wrote any.
    std::string converted;
    converted.reserve(out.buffer.size() * 2);
    encodeMore(out.encoder, out.buffer, converted);
    out.buffer.swap(converted);
  }
  if (!out.path.empty()) {
    out.fileError = writeMore(out.file, out.buffer);
    out.buffer.clear();
    return;
  }
  std::size_t done = 0;
  while (done < out.buffer.size()) {
    ssize_t n = ::write(1, out.buffer.data() + done, out.buffer.size() - done);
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

void flushWhenFull(Output& out) {
  if (out.buffer.size() >= outputPiece) writeOut(out);
}

bool closeOutput(Output& out, std::string& error) {
  writeOut(out);
  if (!out.path.empty()) {
    if (out.fileError == ErrorCode::none) out.fileError = commitOutputWrite(out.file);
    if (out.fileError != ErrorCode::none) {
      error = out.path + ": " + errorText(out.fileError);
      return false;
    }
    return true;
  }
  if (out.error != 0) {
    error = messageText(_("standard output: %s"), std::strerror(out.error));
    return false;
  }
  return true;
}
