#pragma once
#include <functional>

// The processors this run may use: those of its affinity (taskset, a container's share), at least 1.
unsigned usableProcessors();

// Runs part(0) .. part(parts - 1), each once, side by side on helper threads and the calling
// one, and returns when all have ended. The helpers are kept from one call to the next (a save
// runs hundreds of rounds, a load a few dozen), and any part may run on any of them, though in a
// round of up to 16 parts each thread takes the part of its own number first: part i of rounds
// that follow each other over the same bytes then mostly runs where part i ran before. Where no
// more threads can be had (a process limit, a container's pids.max) the calling thread runs the
// remaining parts itself: the work is done either way. Should parts throw, every part still ends
// before the first exception thrown is rethrown here.
void runInParts(unsigned parts, const std::function<void(unsigned)>& part);

// Asks the helpers that `parts` parts would use to be awake for a round that follows within a
// moment (a save prepares its file before it encodes): a sleeping helper takes longer to wake
// than a small round takes. Does nothing while a round runs.
void wakeHelpers(unsigned parts);
