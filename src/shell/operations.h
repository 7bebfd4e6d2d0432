#pragma once
#include <string>

struct App;

// The operations of the main menu; each ends by returning (the main menu follows) or by
// unwinding through LeaveOperation.
void enterRecords(App& app);
void changeRecord(App& app);
void selectionScreen(App& app);  // show, print and delete
void loadDatabase(App& app);
void loadDatabaseFile(App& app, const std::string& name);
void deleteDatabase(App& app);
void saveDatabase(App& app);
void createDatabase(App& app);
void listDatabases(App& app);
