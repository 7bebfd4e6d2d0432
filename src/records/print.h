#pragma once
#include "records/layer.h"

struct App;
struct Key;

// The records found, printed one after the other: the selection screen with the layout (key 0)
// and the spacing lines ("+", "-").
void printRecords(App& app);

// "+" and "-" change the spacing lines, shown on row 10; every key read places the cursor
// there. Taken where the spacing is on the screen, and by the main menu after a visit.
void takeSpacingKey(App& app, const Key& key);


// Prints the record on the card (search.currentRecord) in the layout of shell.layout, with the
// paper prompt of the list layout; returns when the record is printed.
void printRecord(App& app);
