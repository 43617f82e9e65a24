// What the sound tests hear, as samples of -1 .. 1: the capture of SDL's disk
// audio driver, which writes the raw samples of the device in the format the
// layer opens it with (32-bit float, stereo, 48000 Hz, native byte order: little
// endian on our machines), and the PCM WAVE files the game plays, scaled as the
// layer's mixer scales them (8 bits: (v - 128) / 128, 16 bits: v / 32768).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int CAPTURE_RATE = 48000;
constexpr int CAPTURE_CHANNELS = 2;

// The capture's samples, interleaved left, right; a last partial frame is dropped.
std::vector<float> DecodeCapture(const std::string& raw);

// From the first to the last frame in which something is heard (a sample
// other than 0): the capture without the silence before and after.
std::vector<float> HeardPart(const std::vector<float>& interleaved);

struct SWave {
  int m_Rate = 0;
  int m_Channels = 0;
  std::vector<float> m_Samples;  // interleaved
};

// A RIFF WAVE of 8- or 16-bit PCM, mono or stereo; false for anything else.
bool DecodeWave(const std::string& bytes, SWave* wave);

double Rms(const float* samples, std::size_t count);
double Peak(const float* samples, std::size_t count);
inline double Rms(const std::vector<float>& s) { return Rms(s.data(), s.size()); }
inline double Peak(const std::vector<float>& s) { return Peak(s.data(), s.size()); }
// A level in decibels of full scale; -400 for silence.
double Decibels(double level);
