#pragma once

// The processors this run may use: those of its affinity (taskset, a container's share), at least 1.
unsigned usableProcessors();
