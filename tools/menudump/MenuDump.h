// menudump's text: everything the menu loader built, written as stable text
// (no pointers, floats as "%g", texts quoted with their control bytes escaped)
// so that two loads of the same folder give the same bytes and a golden file
// can hold them.
#pragma once

#include <string>

// The loaded menus with their items, actions and values, the run-time
// variables, the menu system's globals and the pool counts.
std::string DumpMenus();

// The six built-in texts and every named scan code of the key-name table,
// as the last language load left them.
std::string DumpLanguage();

// The log of a load made stable: the elapsed time of the "Menus loaded" line
// becomes "#".
std::string StableLog(const std::string& log);
