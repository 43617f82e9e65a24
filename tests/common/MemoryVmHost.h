// A host of the bytecode machine for the benchmark and the fuzz targets: data
// files and texts from memory, silent sounds and music, every action released.
// A program links this file in place of the game's interface.
#pragma once

#include <map>
#include <string>

// The data files by the names the machine asks for; an empty one is missing.
// Each is handed over with exactly its own bytes, so a read past its end is
// caught by the sanitizers.
extern std::map<std::string, std::string> g_MemoryVmFiles;
// The texts by id; any other id is the empty text.
extern std::map<int, std::string> g_MemoryVmTexts;
