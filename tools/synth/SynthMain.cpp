// synth: the demo game's sound generator. It renders the machine's effects as
// 8-bit WAVE files, the menu sounds, and the title music as a 16-bit WAVE, all
// from the small instruments below; the output depends on nothing but the code.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char k_Usage[] =
    "usage: synth effects DIR     the machine's sounds DIR/file%03d.wav (8-bit, 11025 Hz)\n"
    "       synth menu DIR        the menu sounds DIR/menu_open.wav, menu_move.wav,\n"
    "                             menu_back.wav, menu_refuse.wav\n"
    "       synth music FILE      the title music (16-bit, 22050 Hz, mono)\n"
    "       synth theme menu FILE    the looping theme of the menus (16-bit, 22050 Hz)\n"
    "       synth theme ingame FILE  the looping theme of the menu over the game\n"
    "       synth chat FILE       the sound of a chat line from another player\n";

const double k_Pi = 3.14159265358979323846;
const int k_FxRate = 11025;
const int k_MusicRate = 22050;

// The sound ids the machine loads (ids with a file), and those that loop.
bool HasSoundFile(int id) {
  static const int k_None[] = {0,  7,  17, 18, 19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29, 30, 31,
                               32, 33, 34, 35, 36,  37,  38,  39,  40,  41,  42,  43,  52,  67,  68, 69, 70,
                               71, 72, 73, 83, 125, 126, 127, 133, 134, 135, 137, 138, 143, 144, 145};
  for (int none : k_None)
    if (none == id) return false;
  return id >= 0 && id <= 145;
}

bool Loops(int id) {
  static const int k_Loop[] = {1, 3, 8, 16, 89, 97, 102, 104, 106, 132, 139};
  for (int loop : k_Loop)
    if (loop == id) return true;
  return false;
}

// A small linear congruential noise source with a fixed starting value.
struct SNoise {
  std::uint32_t m_State = 0x1234567u;
  double Next() {
    m_State = m_State * 1664525u + 1013904223u;
    return static_cast<double>(m_State >> 8) / 8388608.0 - 1.0;
  }
};

typedef std::vector<double> Samples;

double Square(double phase, double duty) { return std::fmod(phase, 1.0) < duty ? 1.0 : -1.0; }
double Triangle(double phase) {
  const double p = std::fmod(phase, 1.0);
  return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
}

// A tone whose frequency slides from f0 to f1, with an attack and a decay.
void Sweep(Samples* out, int rate, double seconds, double f0, double f1, double duty, double volume) {
  const int n = static_cast<int>(seconds * rate);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    phase += (f0 + (f1 - f0) * t) / rate;
    const double envelope = std::min(1.0, i / (0.005 * rate)) * (1.0 - t);
    out->push_back(volume * envelope * Square(phase, duty));
  }
}

void Noise(Samples* out, int rate, double seconds, double volume, double smooth, SNoise* noise) {
  const int n = static_cast<int>(seconds * rate);
  double last = 0;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    last = last * smooth + noise->Next() * (1.0 - smooth);
    out->push_back(volume * (1.0 - t) * (1.0 - t) * last * (1.0 + smooth * 3));
  }
}

// Notes one after the other, each a short plucked square.
void Arpeggio(Samples* out, int rate, const std::vector<double>& notes, double noteSeconds, double volume) {
  for (double f : notes) Sweep(out, rate, noteSeconds, f, f, 0.25, volume);
}

// A looping hum: a whole number of periods, so the end meets the start.
void Hum(Samples* out, int rate, double f, double seconds, double volume) {
  const int periods = std::max(1, static_cast<int>(f * seconds));
  const int n = static_cast<int>(periods * rate / f);
  for (int i = 0; i < n; ++i) {
    const double phase = static_cast<double>(i) * periods / n;
    out->push_back(volume * (0.6 * Triangle(phase) + 0.4 * std::sin(2 * k_Pi * phase * 2)));
  }
}

double Note(int semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

// The effects the demo plays by id; every other id gets a short blip of its
// own pitch, and the looping ids a hum.
Samples Effect(int id) {
  Samples s;
  SNoise noise;
  noise.m_State += static_cast<std::uint32_t>(id) * 7919u;
  switch (id) {
    case 2:  // jump: a rising sweep
      Sweep(&s, k_FxRate, 0.22, 220, 880, 0.5, 0.7);
      break;
    case 4:  // footstep: a soft tick of noise
      Noise(&s, k_FxRate, 0.06, 0.8, 0.6, &noise);
      break;
    case 5:  // gem: two bright notes
      Arpeggio(&s, k_FxRate, {Note(15), Note(22)}, 0.09, 0.6);
      break;
    case 6:  // checkpoint: a rising major arpeggio
      Arpeggio(&s, k_FxRate, {Note(3), Note(7), Note(10), Note(15)}, 0.08, 0.6);
      break;
    case 9:  // start: a falling chime
      Arpeggio(&s, k_FxRate, {Note(19), Note(15), Note(10)}, 0.1, 0.6);
      break;
    case 10:  // landing: a low thud
      Sweep(&s, k_FxRate, 0.12, 140, 50, 0.5, 0.8);
      Noise(&s, k_FxRate, 0.04, 0.4, 0.8, &noise);
      break;
    default:
      if (Loops(id)) Hum(&s, k_FxRate, 110.0 + (id % 12) * 20.0, 0.5, 0.4);
      else Sweep(&s, k_FxRate, 0.08, 300.0 + id * 13.0, 200.0 + id * 7.0, 0.5, 0.5);
      break;
  }
  return s;
}

Samples MenuSound(int which) {
  Samples s;
  switch (which) {
    case 0: Arpeggio(&s, k_FxRate, {Note(3), Note(10)}, 0.07, 0.5); break;
    case 1: Sweep(&s, k_FxRate, 0.04, 900, 900, 0.5, 0.4); break;
    case 2: Arpeggio(&s, k_FxRate, {Note(10), Note(3)}, 0.07, 0.5); break;
    default: Sweep(&s, k_FxRate, 0.15, 120, 100, 0.5, 0.6); break;
  }
  return s;
}

void Put16(std::vector<std::uint8_t>* b, unsigned v) {
  b->push_back(v & 0xFF);
  b->push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>* b, unsigned v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

bool WriteWave(const std::string& path, const Samples& samples, int rate, int bits) {
  const unsigned bytesPerSample = static_cast<unsigned>(bits / 8);
  const unsigned dataSize = static_cast<unsigned>(samples.size()) * bytesPerSample;
  std::vector<std::uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  Put32(&b, 36 + dataSize + (dataSize & 1));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(&b, 16);
  Put16(&b, 1);  // PCM
  Put16(&b, 1);  // mono
  Put32(&b, static_cast<unsigned>(rate));
  Put32(&b, static_cast<unsigned>(rate) * bytesPerSample);
  Put16(&b, bytesPerSample);
  Put16(&b, static_cast<unsigned>(bits));
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(&b, dataSize);
  for (double v : samples) {
    v = std::max(-1.0, std::min(1.0, v));
    if (bits == 8) b.push_back(static_cast<std::uint8_t>(std::lround(128.0 + v * 127.0)));
    else Put16(&b, static_cast<unsigned>(static_cast<std::int16_t>(std::lround(v * 32000.0))) & 0xFFFF);
  }
  if (dataSize & 1) b.push_back(0);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// The title music: a lead over a bass line and a drum, in A minor, 120 beats
// a minute, eight bars; it ends on the tonic and fades.
Samples TitleMusic() {
  const double beat = 0.5;
  // Lead notes by eighth, semitones from A4; 99 is a rest.
  static const int k_Lead[] = {0, 99, 3,  7,  12, 10, 7,  3,  5,  99, 8,  12, 10, 8,  7,  5,   //
                               3, 99, 7,  10, 15, 14, 12, 10, 7,  8,  7,  5,  3,  2,  0,  99,  //
                               0, 99, 3,  7,  12, 10, 7,  3,  5,  99, 8,  12, 15, 14, 12, 10,  //
                               7, 10, 12, 15, 12, 99, 19, 99, 12, 99, 99, 99, 99, 99, 99, 99};
  static const int k_Bass[] = {-24, -24, -16, -16, -19, -19, -17, -17,
                               -21, -21, -17, -17, -16, -16, -24, -24};  // by half bar
  const int eighths = static_cast<int>(sizeof(k_Lead) / sizeof(k_Lead[0]));
  const double total = eighths * beat / 2 + 1.0;
  const int n = static_cast<int>(total * k_MusicRate);
  Samples s(static_cast<size_t>(n), 0.0);
  SNoise noise;
  // Lead.
  for (int e = 0; e < eighths; ++e) {
    if (k_Lead[e] == 99) continue;
    const double f = Note(k_Lead[e]);
    int length = 1;
    while (e + length < eighths && k_Lead[e + length] == 99 && length < 4) ++length;
    const int start = static_cast<int>(e * beat / 2 * k_MusicRate);
    const int count = static_cast<int>(length * beat / 2 * k_MusicRate);
    for (int i = 0; i < count && start + i < n; ++i) {
      const double t = static_cast<double>(i) / k_MusicRate;
      const double envelope = std::min(1.0, t / 0.01) * std::exp(-t * 2.5);
      const double vibrato = 1.0 + 0.004 * std::sin(2 * k_Pi * 5.5 * t);
      s[start + i] += 0.28 * envelope * Square(f * vibrato * t, 0.25);
    }
  }
  // Bass, one note each half bar.
  const int halves = static_cast<int>(sizeof(k_Bass) / sizeof(k_Bass[0]));
  for (int h = 0; h < halves; ++h) {
    const double f = Note(k_Bass[h]);
    const int start = static_cast<int>(h * 2 * beat * k_MusicRate);
    const int count = static_cast<int>(2 * beat * k_MusicRate);
    for (int i = 0; i < count && start + i < n; ++i) {
      const double t = static_cast<double>(i) / k_MusicRate;
      const double envelope = std::min(1.0, t / 0.02) * (1.0 - 0.5 * t / (2 * beat));
      s[start + i] += 0.3 * envelope * Triangle(f * t);
    }
  }
  // Drum on every beat, a softer one between.
  for (int b = 0; b < eighths; ++b) {
    const int start = static_cast<int>(b * beat / 2 * k_MusicRate);
    const double volume = b % 2 == 0 ? 0.25 : 0.08;
    const int count = static_cast<int>(0.08 * k_MusicRate);
    for (int i = 0; i < count && start + i < n; ++i) {
      const double t = static_cast<double>(i) / count;
      double v = noise.Next() * (1.0 - t) * (1.0 - t);
      if (b % 8 == 0) v += std::sin(2 * k_Pi * 60.0 * i / k_MusicRate) * (1.0 - t);
      s[start + i] += volume * v;
    }
  }
  // The last second fades out.
  const int fade = k_MusicRate;
  for (int i = 0; i < fade; ++i) s[n - fade + i] *= 1.0 - static_cast<double>(i) / fade;
  return s;
}

// The menus' two themes, made to loop: whole bars, every note and echo dying
// out before the end, so the last sample runs into the first without a click.
// The title menus get a calm arpeggio in C major at 84 beats a minute; the
// menu over the game the same figure, slower and an octave lower, in A minor.
Samples Theme(bool inGame) {
  const double beat = inGame ? 60.0 / 72 : 60.0 / 84;
  // Chords by bar, semitones from A4 for the root of each arpeggio.
  static const int k_Menu[] = {3, -4, 0, -2};     // C, F, A minor, G
  static const int k_InGame[] = {0, -4, -9, -5};  // A minor, F, C, E
  const int* roots = inGame ? k_InGame : k_Menu;
  const int shift = inGame ? -12 : 0;
  static const int k_Minor[] = {0, 3, 7, 12, 7, 3, 0, 3};
  static const int k_Major[] = {0, 4, 7, 12, 7, 4, 0, 4};
  const int bars = 4;
  const double barLength = 4 * beat;
  const int n = static_cast<int>(bars * barLength * k_MusicRate);
  Samples s(static_cast<size_t>(n), 0.0);
  for (int bar = 0; bar < bars; ++bar) {
    const bool minor = inGame ? (bar == 0) : (bar == 2);
    const int* figure = minor ? k_Minor : k_Major;
    for (int e = 0; e < 8; ++e) {
      const double f = Note(roots[bar] + figure[e] + shift);
      const int start = static_cast<int>((bar * barLength + e * beat / 2) * k_MusicRate);
      const int count = static_cast<int>(beat * 1.5 * k_MusicRate);
      for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / k_MusicRate;
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 4.0) * (1.0 - static_cast<double>(i) / count);
        // Wrapping the tail to the start keeps the loop seamless.
        s[static_cast<size_t>((start + i) % n)] += 0.22 * envelope * Triangle(f * t);
      }
    }
    // A soft bass note under each bar.
    const double bass = Note(roots[bar] + shift - 24);
    const int start = static_cast<int>(bar * barLength * k_MusicRate);
    const int count = static_cast<int>(barLength * k_MusicRate);
    for (int i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / k_MusicRate;
      const double envelope = std::min(1.0, t / 0.03) * (1.0 - static_cast<double>(i) / count);
      s[static_cast<size_t>((start + i) % n)] += 0.25 * envelope * std::sin(2 * k_Pi * bass * t);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    fputs(k_Usage, stdout);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "theme") {
    const std::string which = argv[2];
    if (which != "menu" && which != "ingame") {
      fputs(k_Usage, stderr);
      return 2;
    }
    if (!WriteWave(argv[3], Theme(which == "ingame"), k_MusicRate, 16)) {
      fprintf(stderr, "synth: can't write into '%s'\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc != 3) {
    fputs(k_Usage, stderr);
    return 2;
  }
  const std::string what = argv[1], target = argv[2];
  bool ok = true;
  if (what == "effects") {
    for (int id = 0; id <= 145; ++id) {
      if (!HasSoundFile(id)) continue;
      char name[32];
      std::snprintf(name, sizeof(name), "/file%03d.wav", id);
      ok = WriteWave(target + name, Effect(id), k_FxRate, 8) && ok;
    }
  } else if (what == "menu") {
    const char* const names[] = {"menu_open.wav", "menu_move.wav", "menu_back.wav", "menu_refuse.wav"};
    for (int i = 0; i < 4; ++i) ok = WriteWave(target + "/" + names[i], MenuSound(i), k_FxRate, 8) && ok;
  } else if (what == "music") {
    ok = WriteWave(target, TitleMusic(), k_MusicRate, 16);
  } else if (what == "chat") {
    // Two soft rising notes, unlike every menu sound, so a line that arrives is heard as such.
    Samples chime;
    Arpeggio(&chime, k_FxRate, {Note(12), Note(19)}, 0.08, 0.45);
    ok = WriteWave(target, chime, k_FxRate, 8);
  } else {
    fputs(k_Usage, stderr);
    return 2;
  }
  if (!ok) {
    fprintf(stderr, "synth: can't write into '%s'\n", target.c_str());
    return 1;
  }
  return 0;
}
