/*
 * Turns a model description into the bytes of a chunked file held in memory. Write3dsModel walks
 * the description and hands each part to a helper, which nests its chunks through C3dsWriter.
 * Begin writes a header with a zero size and End fills the size in once the content is known, so
 * the calls must pair up and close innermost first. The byte buffer, the chunk list and the stack
 * of open chunks are the state they share.
 */
#include "Model3dsWriter.h"

#include <cstring>

// The offset and the parent are taken before the header is written and before this chunk joins the
// stack. The stack holds indices into m_Chunks, which stay valid when that vector grows, where
// pointers wouldn't.
void C3dsWriter::Begin(std::uint16_t id) {
  S3dsChunkSpan span;
  span.m_Offset = m_Data.size();
  span.m_Id = id;
  span.m_Size = 0;
  span.m_Parent = m_Open.empty() ? -1 : m_Open.back();
  m_Open.push_back(static_cast<int>(m_Chunks.size()));
  m_Chunks.push_back(span);
  U16(id);
  U32(0);
}

void C3dsWriter::End() {
  if (m_Open.empty()) return;
  S3dsChunkSpan& span = m_Chunks[m_Open.back()];
  m_Open.pop_back();
  // The size counts the six header bytes and everything nested inside. The version chunk starts at
  // offset 6 with a 4-byte payload, so its size is 10, written over bytes 8 to 11 as 0A 00 00 00.
  span.m_Size = static_cast<std::uint32_t>(m_Data.size() - span.m_Offset);
  for (int i = 0; i < 4; ++i) m_Data[span.m_Offset + 2 + i] = static_cast<std::uint8_t>(span.m_Size >> (8 * i));
}

void C3dsWriter::U8(std::uint8_t value) { m_Data.push_back(value); }

// Low byte first by shifting, whatever the host's byte order: 0xA300 becomes 00 A3.
void C3dsWriter::U16(std::uint16_t value) {
  m_Data.push_back(static_cast<std::uint8_t>(value));
  m_Data.push_back(static_cast<std::uint8_t>(value >> 8));
}

void C3dsWriter::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) m_Data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void C3dsWriter::Float(float value) {
  std::uint32_t bits;
  // Copying the bits avoids the undefined behaviour of reading a float through an integer pointer.
  // 1.0f goes out as 00 00 80 3F.
  std::memcpy(&bits, &value, sizeof bits);
  U32(bits);
}

void C3dsWriter::String(const std::string& text) {
  m_Data.insert(m_Data.end(), text.begin(), text.end());
  m_Data.push_back(0);
}

void C3dsWriter::Raw(const Bytes3ds& bytes) { m_Data.insert(m_Data.end(), bytes.begin(), bytes.end()); }

namespace {

void WriteExtra(const S3dsExtraChunk& extra, C3dsWriter* w) {
  w->Begin(extra.m_Id);
  w->Raw(extra.m_Payload);
  w->End();
}

// The value sits in a chunk of its own inside the one named by id. A transparency of 50 takes 14
// bytes as u16 (6 + 6 + 2) and 16 as float.
void WritePercent(std::uint16_t id, int value, bool asFloat, C3dsWriter* w) {
  w->Begin(id);
  if (asFloat) {
    w->Begin(0x0031);
    w->Float(static_cast<float>(value));
  } else {
    w->Begin(0x0030);
    w->U16(static_cast<std::uint16_t>(value));
  }
  w->End();
  w->End();
}

void WriteMap(std::uint16_t id, const std::string& file, C3dsWriter* w) {
  w->Begin(id);
  // The map's strength, which the engine skips.
  w->Begin(0x0030);
  w->U16(100);
  w->End();
  w->Begin(0xA300);
  w->String(file);
  w->End();
  w->End();
}

void WriteMaterial(const S3dsMaterialDesc& m, C3dsWriter* w) {
  w->Begin(0xAFFF);
  w->Begin(0xA000);
  w->String(m.m_Name);
  w->End();
  // A percentage of 0 is still written; only a negative one leaves the chunk out.
  if (m.m_Transparency >= 0) WritePercent(0xA050, m.m_Transparency, m.m_FloatPercent, w);
  if (m.m_SelfIllum >= 0) WritePercent(0xA084, m.m_SelfIllum, m.m_FloatPercent, w);
  if (m.m_TwoSided) {
    w->Begin(0xA081);
    w->End();
  }
  // The two mask conditions exclude each other, so the mask is written at most once, on one side
  // of the texture map or the other.
  if (m.m_MaskFirst && !m.m_Mask.empty()) WriteMap(0xA210, m.m_Mask, w);
  if (!m.m_Texture.empty()) WriteMap(0xA200, m.m_Texture, w);
  if (!m.m_MaskFirst && !m.m_Mask.empty()) WriteMap(0xA210, m.m_Mask, w);
  w->End();
}

void WriteObject(const S3dsObjectDesc& o, C3dsWriter* w) {
  w->Begin(0x4000);
  // The name follows the 0x4000 header directly, with no chunk around it, so it must come before
  // the nested 0x4100.
  w->String(o.m_Name);
  w->Begin(0x4100);
  w->Begin(0x4110);
  w->U16(static_cast<std::uint16_t>(o.m_Points.size()));
  for (const auto& p : o.m_Points)
    for (float c : p) w->Float(c);
  w->End();
  if (!o.m_Mapping.empty()) {
    w->Begin(0x4140);
    w->U16(static_cast<std::uint16_t>(o.m_Mapping.size()));
    for (const auto& t : o.m_Mapping) {
      w->Float(t[0]);
      w->Float(t[1]);
    }
    w->End();
  }
  if (o.m_HasAxes) {
    w->Begin(0x4160);
    for (const auto& row : o.m_Axes)
      for (float c : row) w->Float(c);
    w->End();
  }
  // Groups and smoothing are nested in the face chunk, after the faces. Groups without faces
  // therefore still open it, with a count of 0, while smoothing alone doesn't.
  if (!o.m_Faces.empty() || !o.m_Groups.empty()) {
    w->Begin(0x4120);
    w->U16(static_cast<std::uint16_t>(o.m_Faces.size()));
    for (const auto& f : o.m_Faces)
      for (std::uint16_t v : f) w->U16(v);
    for (const auto& g : o.m_Groups) {
      w->Begin(0x4130);
      w->String(g.m_Material);
      w->U16(static_cast<std::uint16_t>(g.m_Faces.size()));
      for (std::uint16_t f : g.m_Faces) w->U16(f);
      w->End();
    }
    if (!o.m_Smoothing.empty()) {
      w->Begin(0x4150);
      // No count is written; the number of values follows from the chunk's size, 4 bytes each
      // after the header.
      for (std::uint32_t s : o.m_Smoothing) w->U32(s);
      w->End();
    }
    w->End();
  }
  for (const auto& extra : o.m_ObjectExtra) WriteExtra(extra, w);
  w->End();
  w->End();
}

void WriteLight(const S3dsLightDesc& l, int index, C3dsWriter* w) {
  w->Begin(0x4000);
  // Lights have no name in the description, so they are numbered from 1 in list order: Light1,
  // Light2.
  w->String("Light" + std::to_string(index + 1));
  w->Begin(0x4600);
  for (float c : l.m_Position) w->Float(c);
  w->Begin(0x0010);
  for (float c : l.m_Colour) w->Float(c);
  w->End();
  if (l.m_Spot) {
    w->Begin(0x4610);
    for (float c : l.m_Target) w->Float(c);
    w->Float(l.m_HotSpot);
    w->Float(l.m_FallOff);
    w->End();
  }
  if (l.m_HasRange) {
    w->Begin(0x4659);
    w->Float(l.m_RangeStart);
    w->End();
    w->Begin(0x465A);
    w->Float(l.m_RangeEnd);
    w->End();
  }
  if (l.m_HasMultiplier) {
    w->Begin(0x465B);
    w->Float(l.m_Multiplier);
    w->End();
  }
  w->End();
  w->End();
}

// A track with no keys: flags, two unused u32, key count 0.
void WriteEmptyTrack(std::uint16_t id, C3dsWriter* w) {
  w->Begin(id);
  w->U16(0);
  w->U32(0);
  w->U32(0);
  w->U32(0);
  w->End();
}

void WriteNode(const S3dsNodeDesc& n, C3dsWriter* w) {
  w->Begin(0xB002);
  w->Begin(0xB030);
  w->U16(static_cast<std::uint16_t>(n.m_Id));
  w->End();
  w->Begin(0xB010);
  w->String(n.m_Name);
  w->U16(0);
  w->U16(0);
  // The signed cast keeps the parent's sign bits, so -1 for no parent is written as FF FF.
  w->U16(static_cast<std::uint16_t>(static_cast<std::int16_t>(n.m_Parent)));
  w->End();
  if (n.m_HasPivot) {
    w->Begin(0xB013);
    for (float c : n.m_Pivot) w->Float(c);
    w->End();
  }
  if (n.m_Tracks) {
    WriteEmptyTrack(0xB020, w);
    WriteEmptyTrack(0xB021, w);
    WriteEmptyTrack(0xB022, w);
  }
  w->End();
}

}  // namespace

void Write3dsModel(const S3dsModelDesc& model, C3dsWriter* w) {
  w->Begin(0x4D4D);
  // The file version, which readers skip.
  w->Begin(0x0002);
  w->U32(3);
  w->End();
  w->Begin(0x3D3D);
  for (const auto& m : model.m_Materials) WriteMaterial(m, w);
  for (const auto& o : model.m_Objects) WriteObject(o, w);
  for (std::size_t i = 0; i < model.m_Lights.size(); ++i) WriteLight(model.m_Lights[i], static_cast<int>(i), w);
  for (const auto& extra : model.m_EditorExtra) WriteExtra(extra, w);
  w->End();
  // The keyframer follows the editor section inside the outermost chunk. A single node is enough
  // to bring it in without the flag.
  if (model.m_Keyframer || !model.m_Nodes.empty()) {
    w->Begin(0xB000);
    if (model.m_Segment) {
      w->Begin(0xB008);
      w->U32(0);
      w->U32(100);
      w->End();
    }
    for (const auto& n : model.m_Nodes) WriteNode(n, w);
    w->End();
  }
  w->End();
}

Bytes3ds Write3dsModel(const S3dsModelDesc& model) {
  C3dsWriter writer;
  Write3dsModel(model, &writer);
  // Data() returns a reference into the local writer, and returning by value copies the bytes
  // before the writer is destroyed. The chunk list is lost here; callers that need it use the
  // other overload.
  return writer.Data();
}
