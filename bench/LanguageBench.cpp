// A language load: a generated English file of 1 MB (codes, escapes, comments,
// addresses) and its 256-line key file, read, counted, stored and unescaped,
// then freed, beside a memcpy of the same bytes timed in the same iterations;
// "ratio" is load time / memcpy time (goal: 50).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "MenuLanguage.h"
#include "QuietStdout.h"

namespace {

constexpr size_t FILE_BYTES = 1 << 20;

std::string LanguageText() {
  std::string text = "// Generated texts.\r\n/* A block\r\n comment */\r\n";
  char line[160];
  // Stops at the first line that reaches FILE_BYTES, so the text may run over by part of a line.
  // The counter goes into each name, which keeps the names distinct.
  for (int i = 0; text.size() < FILE_BYTES; ++i) {
    switch (i % 4) {
      // The doubled backslash puts a backslash and an n into the file, so the loader has an escape
      // to undo; the accents' numbers work the same way.
      case 0: std::snprintf(line, sizeof line, "Text%06d First line\\nsecond line // a note\r\n", i); break;
      case 1: std::snprintf(line, sizeof line, "Url%06d See http://example.org/page%d for more\r\n", i, i); break;
      case 2: std::snprintf(line, sizeof line, "Accent%06d Caf\\233 cr\\232me br\\251l\\233e\r\n", i); break;
      default: std::snprintf(line, sizeof line, "\r\n   Plain%06d   A plain text of a few words\r\n", i); break;
    }
    text += line;
  }
  return text;
}

void BM_LoadLanguage(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path start = fs::current_path();
  // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
  char folder[] = "/tmp/orvale-language-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  fs::create_directories(fs::path(folder) / "Menu");
  const std::string text = LanguageText();
  std::string keys;
  // Every third key gets a name (0, 3, 6 and so on) and the others an empty line, so a line's
  // position still matches its key.
  for (int k = 0; k < NUM_KEY_NAMES; ++k) keys += k % 3 ? "\r\n" : "KEY NUMBER " + std::to_string(k) + "\r\n";
  std::ofstream(fs::path(folder) / "Menu/lang_English.txt", std::ios::binary) << text;
  std::ofstream(fs::path(folder) / "Menu/lang_English_Key.cfg", std::ios::binary) << keys;
  // LoadLanguage is given the relative folder "Menu", so the scratch folder must be current.
  fs::current_path(folder);

  const size_t bytes = text.size() + keys.size();
  std::vector<char> source(text.begin(), text.end()), target(bytes);
  source.insert(source.end(), keys.begin(), keys.end());
  double loadSeconds = 0, copySeconds = 0;
  int entries = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    {
      CQuietStdout quiet;
      LoadLanguage("Menu", "English", 1);
      // Read before the tables are freed.
      entries = g_CurrentLanguage.m_Count;
      FreeLanguageTables();
    }
    loadSeconds += Seconds(begin);
    begin = std::chrono::steady_clock::now();
    std::memcpy(target.data(), source.data(), bytes);
    benchmark::ClobberMemory();
    copySeconds += Seconds(begin);
  }
  // Back to the old folder first, so the scratch folder is not current when it is removed.
  fs::current_path(start);
  fs::remove_all(folder);
  state.counters["entries"] = entries;
  state.counters["bytes"] = static_cast<double>(bytes);
  ReportBaselineRatio(state, loadSeconds, copySeconds, "memcpy_us", 1e6);
}
// Without manual time the library's own figure covers the load and the memcpy together;
// loadSeconds and copySeconds keep them apart for the ratio.
BENCHMARK(BM_LoadLanguage)->Unit(benchmark::kMillisecond);

}  // namespace
