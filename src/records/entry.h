#pragma once
#include "records/layer.h"

#include <cstdint>
#include <string_view>

struct App;
struct Database;
struct SearchState;

// Empty cards one after the other until ESC or a full store.
void enterRecords(App& app, SearchState& search);

// Each record found on the edit screen, one after the other. Returns only for key 0 (the
// lines and the password are to be named anew), the work area cleared.
void changeRecords(App& app, SearchState& search);

// Whether a record other than `self` has this name: a name entered or changed in the program
// must be unique. The table is in name order, so the only candidate stands just before the
// name's insert position. `self` keeping its own name takes none, even where a file made
// elsewhere brought that name twice.
bool nameTaken(const Database& db, std::string_view name, std::int64_t self);

// Gives the record at currentRecord its name and moves it to its place in name order;
// lastRecord becomes newLastRecord, currentRecord follows the record and scanIndex is kept on
// the record that a continued search should examine next.
void placeRecord(Database& db, SearchState& search, std::string_view name, std::int64_t newLastRecord);
