/*
 * A first pass checks each sum before a second writes any, so a refused text stays whole.
 */
#include "files/shift.h"

ErrorCode shiftText(std::string& text, int amount) {
  for (char c : text) {
    int shifted = static_cast<unsigned char>(c) + amount;
    if (shifted < 0 || shifted > 255) return ErrorCode::illegalCall;
  }
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) + amount);
  return ErrorCode::none;
}
