#pragma once
// Where a write to a host path lands. Links are followed one by one to the file they lead to now,
// which is replaced while the links stay; a link that leads nowhere gets its target made, as
// the shell's redirect does. In a sticky directory that every user may write (/tmp) a link is
// followed only when it belongs to the user or to the directory's owner, as the kernel's
// protected_symlinks rule has it (whether or not the kernel is told to): another user's link
// there would lead the write to a file the user never named (foreignLink).
#include <sys/stat.h>

#include <string>

#include "platform/errors.h"

struct Landing {
  std::string path;  // what is replaced: where the links lead, or the path itself
  bool exists = false;
  struct stat st {};
  // Reached only by the kernel (a /proc link of a pipe or of a deleted file): written in place
  // or not at all, never replaced under a name.
  bool throughMagicLink = false;
};

// Never through realpath: what is replaced is the file the links lead to now, in the directory
// of the last link.
ErrorCode landingOf(const std::string& named, Landing& out);
