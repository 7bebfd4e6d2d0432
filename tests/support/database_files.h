#pragma once
// Database files as bytes, for the tests that put one on the disk: the few that many tests
// share. Texts in code page 437, as the file holds them.
#include <string>

// Lines "Name" and "Ort"; "Adler" in "Bern", "Meier" in "Köln".
inline const std::string customers = "\r\n1,1\r\nName\r\nOrt\r\nAdler\r\nBern\r\nMeier\r\nK\x94ln\r\n";
// Lines "Name" and "Ort"; "Meier" in "Bonn", "Weber" in "Köln": the 44 bytes of the file
// format's example.
inline const std::string exampleFile = "\r\n1,1\r\nName\r\nOrt\r\nMeier\r\nBonn\r\nWeber\r\nK\x94ln\r\n";
// Lines "Name" and "Ort"; "Meier" in "Bonn" alone.
inline const std::string meierInBonn = "\r\n0,1\r\nName\r\nOrt\r\nMeier\r\nBonn\r\n";
// Lines "Name" and "Ort", no records.
inline const std::string noCustomers = "\r\n-1,1\r\nName\r\nOrt\r\n";
// Lines "A" and "B", no records: a sound file for the tests of the disk, whose bytes are all
// they look at.
inline const std::string linesAB = "\r\n-1,1\r\nA\r\nB\r\n";
