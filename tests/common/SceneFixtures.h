// The scene tests' fixtures added to a copy of the built game folder: the
// models of tests/tools/scene (four levels of detail, a mirror floor, a water
// surface) written as 3DS files by the model writer, and their shader script
// as [Path] Shader03 of the folder's main ini. Header only: the programs that
// use it link orv_model3ds.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Model3dsWriter.h"

namespace scenefixtures {

inline const char* const k_SceneFixtures = ORVALE_SOURCE_DIR "/tests/tools/scene";
inline const char* const k_Models[] = {"Levels", "Floor", "Pond"};

inline bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  *text = all.str();
  return static_cast<bool>(in) || !text->empty();
}

inline bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// False with the reason in error.
inline bool AddSceneFixtures(const std::string& game, std::string* error) {
  namespace fs = std::filesystem;
  fs::create_directories(game + "/Meshes");
  fs::create_directories(game + "/Scripts");
  for (const char* name : k_Models) {
    std::string text;
    const std::string source = std::string(k_SceneFixtures) + "/" + name + ".txt";
    S3dsModelDesc model;
    if (!ReadText(source, &text) || !Parse3dsText(text, source, &model, error)) {
      *error += "can't read the model " + source;
      return false;
    }
    const Bytes3ds bytes = Write3dsModel(model);
    if (!WriteText(game + "/Meshes/" + name + ".3DS", std::string(bytes.begin(), bytes.end()))) {
      *error = std::string("can't write the model ") + name;
      return false;
    }
  }
  std::string script;
  if (!ReadText(std::string(k_SceneFixtures) + "/SceneTest.Shader", &script) ||
      !WriteText(game + "/Scripts/SceneTest.Shader", script)) {
    *error = "can't place SceneTest.Shader";
    return false;
  }
  // The shipped main ini names the engine's script; the fixtures' comes after it.
  std::string ini;
  const std::string iniPath = game + "/Orvale.Ini";
  const std::string engineLine = "Shader01 = Scripts\\Engine.Shader";
  const size_t at = ReadText(iniPath, &ini) ? ini.find(engineLine) : std::string::npos;
  if (at == std::string::npos) {
    *error = "no " + engineLine + " in " + iniPath;
    return false;
  }
  ini.insert(at + engineLine.size(), "\nShader03 = Scripts\\SceneTest.Shader");
  if (!WriteText(iniPath, ini)) {
    *error = "can't write " + iniPath;
    return false;
  }
  return true;
}

}  // namespace scenefixtures
