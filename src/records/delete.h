#pragma once

struct App;

// Deletes each record found, one after the other.
void deleteRecords(App& app);

// Removes the record on the card (currentRecord) without a question; a continued search
// examines next the record that has moved into its slot.
void deleteRecord(App& app);
