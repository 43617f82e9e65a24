// What the network game tests share: ports of the run's own and a player's
// game folder whose main ini keeps the session on loopback alone.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// The game's port from base on, by the process id, so that runs side by
// side do not meet; the discovery port is the one after it.
inline int NetRunPort(int base) { return base + static_cast<int>(getpid() % 5000) * 4; }

// A copy of the built game folder at folder whose main ini is display (the
// [Display] and [Path] lines) and a session named session on loopback.
inline void MakeNetGameFolder(const std::string& folder, const std::string& display, int port,
                              const std::string& session) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  fs::copy(ORVALE_GAME_DIR, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::ofstream(folder + "/Orvale.Ini", std::ios::binary)
      << display << "[Network]\nPort = " << port << "\nDiscoveryPort = " << port + 1
      << "\nBroadcastAddress = 127.255.255.255\nTimeOutScale = 1.0\nSessionName = " << session << "\n";
}
