#pragma once

struct App;

// Prints the record on the card (search.currentRecord) in the layout of shell.layout, with the
// paper prompt of the list layout; returns when the record is printed.
void printRecord(App& app);
