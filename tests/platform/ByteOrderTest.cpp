#include <gtest/gtest.h>

#include <byteorder.h>

#include <cstdint>

namespace {

TEST(ByteOrder, ReadsWordsInEitherOrderAtAnyAlignment) {
  // One byte of padding first: the words are read from an odd address.
  const unsigned char bytes[] = {0xEE, 0x50, 0x41, 0x43, 0x4B, 0xFF, 0x80};
  struct SCase {
    int m_Offset;
    std::uint16_t m_Le16, m_Be16;
    std::uint32_t m_Le32, m_Be32;
  } cases[] = {
      {1, 0x4150, 0x5041, 0x4B434150u, 0x5041434Bu},  // "PACK"
      {3, 0x4B43, 0x434B, 0x80FF4B43u, 0x434BFF80u},  // high bits set: no sign extension
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(ReadLe16(bytes + c.m_Offset), c.m_Le16) << c.m_Offset;
    EXPECT_EQ(ReadBe16(bytes + c.m_Offset), c.m_Be16) << c.m_Offset;
    EXPECT_EQ(ReadLe32(bytes + c.m_Offset), c.m_Le32) << c.m_Offset;
    EXPECT_EQ(ReadBe32(bytes + c.m_Offset), c.m_Be32) << c.m_Offset;
  }
}

TEST(ByteOrder, WritesLittleEndianAndReadsBack) {
  unsigned char out[7] = {};
  WriteLe32(out + 1, 0x12345678u);
  WriteLe16(out + 5, 0x1ABCDu);  // only the low 16 bits
  const unsigned char expected[7] = {0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], expected[i]) << i;
  EXPECT_EQ(ReadLe32(out + 1), 0x12345678u);
  EXPECT_EQ(ReadLe16(out + 5), 0xABCDu);
}

}  // namespace
