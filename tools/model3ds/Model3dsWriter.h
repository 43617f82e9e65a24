// A 3DS file writer, field by field: the chunks the engine's reader knows
// (objects with points, faces, mapping, local axes and material groups,
// lights, materials with texture and opacity maps and both percentage forms,
// keyframer nodes), plus chunks it must skip. Every chunk written is listed
// with its offset, so tests can damage a file one chunk at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<std::uint8_t> Bytes3ds;

// One chunk as written: where its header starts, its identifier and size,
// and the index of its parent in the list (-1 for the outermost).
struct S3dsChunkSpan {
  std::size_t m_Offset;
  std::uint16_t m_Id;
  std::uint32_t m_Size;
  int m_Parent;
};

// Chunks by hand: Begin opens one (its size is patched by End).
class C3dsWriter {
 public:
  void Begin(std::uint16_t id);
  void End();
  void U8(std::uint8_t value);
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void Float(float value);
  void String(const std::string& text);  // with its terminator
  void Raw(const Bytes3ds& bytes);

  const Bytes3ds& Data() const { return m_Data; }
  const std::vector<S3dsChunkSpan>& Chunks() const { return m_Chunks; }

 private:
  Bytes3ds m_Data;
  std::vector<S3dsChunkSpan> m_Chunks;
  std::vector<int> m_Open;
};

// What a model holds, written in this order: materials, objects, lights,
// extra chunks of the editor section, then the keyframer.
struct S3dsMaterialGroup {
  std::string m_Material;
  std::vector<std::uint16_t> m_Faces;
};

struct S3dsExtraChunk {
  std::uint16_t m_Id = 0;
  Bytes3ds m_Payload;
};

struct S3dsObjectDesc {
  std::string m_Name;
  std::vector<std::array<float, 3>> m_Points;
  std::vector<std::array<std::uint16_t, 4>> m_Faces;  // a, b, c, flags
  std::vector<std::array<float, 2>> m_Mapping;        // written when not empty (v as the file has it)
  bool m_HasAxes = false;
  float m_Axes[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};  // X, Y, Z axes, origin
  std::vector<S3dsMaterialGroup> m_Groups;
  std::vector<std::uint32_t> m_Smoothing;     // 0x4150 after the groups, when not empty
  std::vector<S3dsExtraChunk> m_ObjectExtra;  // inside 0x4100, after the rest
};

struct S3dsMaterialDesc {
  std::string m_Name;
  std::string m_Texture;     // 0xA200 with its 0xA300 when not empty
  std::string m_Mask;        // 0xA210 with its 0xA300 when not empty
  bool m_MaskFirst = false;  // the opacity map written before the texture map
  int m_Transparency = -1;   // percent; -1 none
  int m_SelfIllum = -1;
  bool m_FloatPercent = false;  // 0x0031 (float) instead of 0x0030 (u16)
  bool m_TwoSided = false;
};

struct S3dsLightDesc {
  float m_Position[3] = {};
  float m_Colour[3] = {1, 1, 1};
  bool m_Spot = false;
  float m_Target[3] = {};
  float m_HotSpot = 0, m_FallOff = 0;
  bool m_HasRange = false;
  float m_RangeStart = 0, m_RangeEnd = 0;
  bool m_HasMultiplier = false;
  float m_Multiplier = 1;
};

struct S3dsNodeDesc {
  int m_Id = 0;  // 0xB030
  std::string m_Name;
  int m_Parent = -1;  // i16
  bool m_HasPivot = false;
  float m_Pivot[3] = {};
  bool m_Tracks = true;  // empty position, rotation and scale tracks
};

struct S3dsModelDesc {
  std::vector<S3dsMaterialDesc> m_Materials;
  std::vector<S3dsObjectDesc> m_Objects;
  std::vector<S3dsLightDesc> m_Lights;
  std::vector<S3dsExtraChunk> m_EditorExtra;
  bool m_Keyframer = false;  // written when there are nodes, or when set
  bool m_Segment = true;     // 0xB008 in the keyframer
  std::vector<S3dsNodeDesc> m_Nodes;
};

// Writes the whole file into writer.
void Write3dsModel(const S3dsModelDesc& model, C3dsWriter* writer);
Bytes3ds Write3dsModel(const S3dsModelDesc& model);

// The text form of a model (see model3ds --help); false with the errors, one
// "FILE:LINE: text" per line.
bool Parse3dsText(const std::string& text, const std::string& file, S3dsModelDesc* model, std::string* errors);
extern const char k_Model3dsTextHelp[];
