#pragma once
#include "kvtool/layer.h"

#include <string>

// The password of a protected database, in code page 437: the first line of passwordFile when
// one is given ("-" is standard input), else typed on the terminal (/dev/tty) without echo after the prompt. Never
// taken from the command line or the environment, where other users and logs could see it.
// False with the reason when there is neither.
bool obtainPassword(const std::string& passwordFile, const std::string& prompt, std::string& password,
                    std::string& error);
