// Placeholder until printing is built.
#include "records/print.h"

void printRecord(App&) {}
