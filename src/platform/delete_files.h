#pragma once
#include <string_view>

#include "platform/errors.h"

struct DiskAndPrinter;

// Deletes every file the name matches (wildcards allowed); stops with fileProtected at a read-only one and
// with fileInUse at one that another process holds, earlier matches stay deleted; fileNotFound when
// nothing matches. Deleting the owned file lets it go.
ErrorCode deleteFiles(DiskAndPrinter& d, std::string_view name);
