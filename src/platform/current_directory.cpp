// The current drive, and the current directory each drive keeps, as in DOS.
#include "platform/current_directory.h"

#include "platform/disk.h"
#include "platform/drive_names.h"

using namespace diskNames;

ErrorCode changeDrive(DiskAndPrinter& d, std::string_view letter) {
  if (letter.empty()) return ErrorCode::misusedCall;
  if (letter.size() == 2 && letter[1] == ':') letter.remove_suffix(1);
  if (letter.size() != 1 || !isAsciiLetter(letter[0])) return ErrorCode::pathNotFound;
  char drive = upperAscii(letter[0]);
  std::string root;
  ErrorCode err = checkDrive(d, drive, root);
  if (err == ErrorCode::unknownDrive) return ErrorCode::pathNotFound;
  if (err != ErrorCode::none) return err;
  d.currentDrive = drive;
  return ErrorCode::none;
}

ErrorCode changeDirectory(DiskAndPrinter& d, std::string_view path) {
  Place p;
  ErrorCode err = resolve(d, path, NameKind::directory, p);
  // A drive letter that names no drive is "path not found" here, as for changeDrive.
  if (err == ErrorCode::unknownDrive) return ErrorCode::pathNotFound;
  if (err != ErrorCode::none) return err;
  std::string cur;
  for (const std::string& dir : p.dirs) {
    if (!cur.empty()) cur += '\\';
    cur += dir;
  }
  d.currentDirs[p.drive] = cur;  // the drive of the path; the current drive stays, as in DOS
  return ErrorCode::none;
}

std::string currentDirectory(const DiskAndPrinter& d) {
  std::string out(1, d.currentDrive);
  out += ":\\";
  auto it = d.currentDirs.find(d.currentDrive);
  if (it != d.currentDirs.end()) out += it->second;
  return out;
}
