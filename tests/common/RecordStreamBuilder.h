// Builds the bytes of a tagged record stream field by field, so the scene
// objects' readers meet streams their own writers did not make. A block is a
// u16 id (a record's id or an object's type) and a u32 size followed by its
// contents; Open leaves the size to be filled in by Close, Header writes a
// size as given (a wrong one included). All values are little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRecordStreamBuilder {
 public:
  CRecordStreamBuilder& Word(std::uint16_t value);
  CRecordStreamBuilder& Dword(std::uint32_t value);
  CRecordStreamBuilder& Int(std::int32_t value) { return Dword(static_cast<std::uint32_t>(value)); }
  CRecordStreamBuilder& Float(float value);
  CRecordStreamBuilder& Double(double value);
  CRecordStreamBuilder& Byte(std::uint8_t value);
  CRecordStreamBuilder& Bytes(const std::string& bytes);
  // The name, zero-padded to field bytes (cut to field bytes when longer).
  CRecordStreamBuilder& Name(const std::string& name, std::size_t field);
  // Three doubles, as positions are stored.
  CRecordStreamBuilder& Vector(float x, float y, float z);
  CRecordStreamBuilder& Angles(std::int32_t first, std::int32_t second, std::int32_t third);

  // A header whose size Close fills in with the bytes written after it.
  CRecordStreamBuilder& Open(std::uint16_t id);
  CRecordStreamBuilder& Close();
  // A header with the size as given.
  CRecordStreamBuilder& Header(std::uint16_t id, std::uint32_t size);
  // The record that ends a record list: id 0xFFFF, size 0.
  CRecordStreamBuilder& End() { return Header(0xFFFF, 0); }

  // The records CEntity writes, in its order (record 4 only with a mesh name),
  // and the end record.
  CRecordStreamBuilder& EntityRecords(std::uint16_t type, std::uint16_t tag, const std::string& meshFile,
                                      const std::string& texturePath, const float* position, float scale);
  // The four records of a waypoint and the end record (74 bytes).
  CRecordStreamBuilder& WayPointRecords(const float* position, float second, const std::int32_t* angles, float first);

  // Every block opened has been closed.
  const std::string& Bytes() const { return m_Bytes; }
  std::size_t Size() const { return m_Bytes.size(); }

 private:
  std::string m_Bytes;
  std::vector<std::size_t> m_Open;  // offsets of the size fields to fill
};
