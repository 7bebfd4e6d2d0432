#pragma once

// Once for the whole program, from the first use of the disk or the printer on: a file-size
// limit then gives EFBIG (diskFull) instead of ending the program, and a printer pipe whose reader
// died gives EPIPE (ioError). A printer command gets both back at their defaults.
void ignoreHostSignals();
