#pragma once
#include "records/layer.h"

struct App;
struct Database;
struct SearchState;

// Deletes each record found, one after the other.
void deleteRecords(App& app, SearchState& search);

// Removes the record on the card (currentRecord) without a question; a continued search
// examines next the record that has moved into its slot.
void deleteRecord(Database& db, SearchState& search);
