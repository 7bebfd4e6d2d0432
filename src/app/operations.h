#pragma once
#include "app/layer.h"

#include <span>
#include <string>

#include "ui/frame.h"

struct Database;
struct Key;
struct Program;

// The operations of the main menu, valued as the digit keys that choose them.
enum class MenuChoice {
  list = 0,
  enter = 1,
  show = 2,
  print = 3,
  deleteRecords = 4,
  change = 5,
  load = 6,
  deleteDatabase = 7,
  save = 8,
  create = 9,
};

// One operation of the main menu: its line on the main screen, when the database lets it be
// chosen, and what runs.
struct MenuOperation {
  MenuChoice choice;
  std::string label;
  bool (*available)(const Database& db);
  void (*run)(Program& program);
  // The keys the main menu still takes for this operation once the user is back from it.
  void (*keysAfterwards)(Program& program, const Key& key) = nullptr;
  // It changes the database or a database file: refused in a run that only reads.
  bool changes = false;
};

// The operations in the order of the main screen's lines (1 to 9, then 0).
std::span<const MenuOperation> menuOperations();
const MenuOperation& menuOperation(MenuChoice choice);
// Whether the main menu takes the choice now; a refused one is drawn dark grey.
bool offered(const MenuOperation& op, const Database& db, bool readOnly);
