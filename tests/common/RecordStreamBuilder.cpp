/*
 * Appends typed values to one growing byte string, least significant byte first. Wider writers are
 * built from narrower ones, down to Byte, while strings go in whole through Bytes. Open pushes the
 * offset of a zero size field on a stack, and Close pops it and patches that field in place, so
 * blocks may nest and the innermost is closed first. The writers return the builder, so calls
 * chain in stream order.
 */
#include "RecordStreamBuilder.h"

#include <cstring>

CRecordStreamBuilder& CRecordStreamBuilder::Byte(std::uint8_t value) {
  m_Bytes += static_cast<char>(value);
  return *this;
}

CRecordStreamBuilder& CRecordStreamBuilder::Word(std::uint16_t value) {
  // Shifts of 0 and then 8 put the low byte first: 0x1234 becomes 34 12.
  for (int i = 0; i < 2; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

CRecordStreamBuilder& CRecordStreamBuilder::Dword(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(value >> (8 * i)));
  return *this;
}

CRecordStreamBuilder& CRecordStreamBuilder::Float(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Dword(bits);
}

CRecordStreamBuilder& CRecordStreamBuilder::Double(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Dword(static_cast<std::uint32_t>(bits));
  return Dword(static_cast<std::uint32_t>(bits >> 32));
}

CRecordStreamBuilder& CRecordStreamBuilder::Bytes(const std::string& bytes) {
  m_Bytes += bytes;
  return *this;
}

CRecordStreamBuilder& CRecordStreamBuilder::Name(const std::string& name, std::size_t field) {
  // A name of field bytes or more ends up without a terminating zero: abcdef in 4 bytes is abcd.
  std::string padded = name.substr(0, field);
  padded.resize(field, '\0');
  return Bytes(padded);
}

CRecordStreamBuilder& CRecordStreamBuilder::Vector(float x, float y, float z) { return Double(x).Double(y).Double(z); }

CRecordStreamBuilder& CRecordStreamBuilder::Angles(std::int32_t first, std::int32_t second, std::int32_t third) {
  return Int(first).Int(second).Int(third);
}

CRecordStreamBuilder& CRecordStreamBuilder::Open(std::uint16_t id) {
  Word(id);
  m_Open.push_back(m_Bytes.size());
  return Dword(0);
}

CRecordStreamBuilder& CRecordStreamBuilder::Close() {
  // Needs a block still open, as back() has no element to give otherwise.
  const std::size_t at = m_Open.back();
  m_Open.pop_back();
  // The 4 is the size field itself: Open at offset 0 and one Word give 8 - 2 - 4 = 2.
  const std::uint32_t size = static_cast<std::uint32_t>(m_Bytes.size() - at - 4);
  for (int i = 0; i < 4; ++i) m_Bytes[at + i] = static_cast<char>(size >> (8 * i));
  return *this;
}

CRecordStreamBuilder& CRecordStreamBuilder::Header(std::uint16_t id, std::uint32_t size) {
  return Word(id).Dword(size);
}

CRecordStreamBuilder& CRecordStreamBuilder::EntityRecords(std::uint16_t type, std::uint16_t tag,
                                                          const std::string& meshFile, const std::string& texturePath,
                                                          const float* position, float scale) {
  Header(1, 2).Word(type);
  Header(2, 2).Word(tag);
  // The record's 64 bytes are the two 32-byte names.
  if (!meshFile.empty()) Header(4, 64).Name(meshFile, 32).Name(texturePath, 32);
  Header(12, 24).Vector(position[0], position[1], position[2]);
  Header(9, 4).Float(scale);
  return End();
}

CRecordStreamBuilder& CRecordStreamBuilder::WayPointRecords(const float* position, float second,
                                                            const std::int32_t* angles, float first) {
  Header(12, 24).Vector(position[0], position[1], position[2]);
  Header(9, 4).Float(second);
  Header(13, 12).Angles(angles[0], angles[1], angles[2]);
  Header(11, 4).Float(first);
  return End();
}
