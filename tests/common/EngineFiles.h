// The files the engine's start-up needs in a test's working folder, taken from
// the built game folder (ORVALE_GAME_DIR, set for the tests that start it).
#pragma once

#include <filesystem>

#ifdef ORVALE_GAME_DIR
// The reference vertex shader that the default vertex-processing path
// creates, and the fragments its generated vertex shaders start from.
inline void PlaceReferenceVertexShader() {
  namespace fs = std::filesystem;
  fs::create_directories("DxShaders");
  fs::copy_file(ORVALE_GAME_DIR "/DxShaders/VertexRef02.vso", "DxShaders/VertexRef02.vso",
                fs::copy_options::overwrite_existing);
  for (const char* name : {"VertexBas00.i", "VertexBas01.i", "VertexBas02.i", "VertexBas03.i", "VertexBas04.i",
                           "VertexBas05.i"})
    fs::copy_file(fs::path(ORVALE_GAME_DIR "/DxShaders") / name, fs::path("DxShaders") / name,
                  fs::copy_options::overwrite_existing);
}
#endif
