#pragma once
#include <functional>
#include <string>

#include "platform/errors.h"

struct App;

// The one retry point: runs a step that may fail; on failure the recovery shows the cause and
// the user repeats the step ("Wiederholen": the step runs again), starts the operation afresh
// or leaves (both unwind out of here).
void attempt(App& app, const std::function<ErrorCode()>& step);

// The cause text for an error code ("" for codes without one of their own).
std::string causeText(const App& app, ErrorCode code);
