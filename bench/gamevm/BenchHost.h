// The benchmark's data files, by the names the machine asks for.
#pragma once

#include <map>
#include <string>

extern std::map<std::string, std::string> g_BenchFiles;
