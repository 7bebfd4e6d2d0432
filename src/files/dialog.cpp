// Placeholder until the dialog is built.
#include "files/dialog.h"

std::string selectFile(App&, std::string name) { return name; }
