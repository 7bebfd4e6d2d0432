#pragma once
// The program has been asked to end (SIGTERM, SIGHUP, SIGINT, the terminal gone). The terminal's
// signal handlers set it; the waits of the platform that could last (the printer) give up when
// it is set, so that the program reaches its next key wait, where it ends.
void requestStop() noexcept;  // async-signal-safe
bool stopRequested() noexcept;
void clearStopRequest() noexcept;
