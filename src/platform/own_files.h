#pragma once
// What a run trusts in a place that others may write too (a shared directory beside a
// database, the state directory): only what is its own, since anything another user put there
// could carry that user's records into the run's files, or the run's into that user's hands.
#include <sys/stat.h>

#include <string>

// A file of the run's own: a regular file of the user who runs the program, with one link,
// that neither group nor others may write. A journal or a rescue candidate is read, replayed,
// rescued or written only then.
bool isOwnFile(const struct stat& st);

// A directory of the run's own (as ssh and gpg judge theirs): a directory of the user, not a
// link, that neither group nor others may write. `make`: made with mode 0700 where it is
// missing, its parents too.
bool ownPrivateDirectory(const std::string& hostPath, bool make = true);
