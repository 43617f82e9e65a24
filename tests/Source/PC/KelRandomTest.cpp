#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "KelRandom.h"

namespace {

// One register of taus88 worked bit by bit from its definition: the bit
// sequence x(n) = x(n - k) ^ x(n - k + q) (characteristic polynomial
// z^k + z^q + 1), started from the word's top k bits; after t steps the word
// holds the 32 bits x(t s) ... x(t s + 31), most significant first.
class CBitRegister {
 public:
  CBitRegister(uint32_t word, int k, int q, int s) : m_K(k), m_Q(q), m_S(s) {
    for (int i = 0; i < k; ++i) m_Bits.push_back((word >> (31 - i)) & 1);
  }
  uint32_t Step() {
    ++m_Steps;
    return WordAt(m_Steps * m_S);
  }
  // The word whose next step gives `next`: the bits before it follow from
  // x(j) = x(j + k) ^ x(j + q), filled from the highest index down.
  static uint32_t Predecessor(uint32_t next, int k, int q, int s) {
    std::vector<int> x(static_cast<size_t>(s + 32));
    for (int i = 0; i < 32; ++i) x[static_cast<size_t>(s + i)] = (next >> (31 - i)) & 1;
    for (int j = s - 1; j >= 0; --j)
      x[static_cast<size_t>(j)] = x[static_cast<size_t>(j + k)] ^ x[static_cast<size_t>(j + q)];
    uint32_t word = 0;
    for (int i = 0; i < k; ++i) word |= static_cast<uint32_t>(x[static_cast<size_t>(i)]) << (31 - i);
    return word;
  }

 private:
  uint32_t WordAt(int start) {
    while (static_cast<int>(m_Bits.size()) < start + 32) {
      const size_t n = m_Bits.size();
      m_Bits.push_back(m_Bits[n - static_cast<size_t>(m_K)] ^ m_Bits[n - static_cast<size_t>(m_K - m_Q)]);
    }
    uint32_t word = 0;
    for (int i = 0; i < 32; ++i) word = (word << 1) | m_Bits[static_cast<size_t>(start + i)];
    return word;
  }

  int m_K, m_Q, m_S;
  int m_Steps = 0;
  std::vector<int> m_Bits;
};

float ToUnit(uint32_t u) { return static_cast<float>(static_cast<double>(u) / 4294967296.0); }

}  // namespace

TEST(CTaus88, MatchesTheBitLevelDefinition) {
  const uint32_t starts[][3] = {{0x1745d12d, 0x249248ed, 0x333332f9},
                                {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                {0x00100001, 0x02000001, 0x00000801},
                                {0x89ABCDEF, 0x13579BDF, 0xF0E1D2C3}};
  for (const auto& start : starts) {
    SCOPED_TRACE(::testing::Message() << std::hex << start[0]);
    CTaus88 random;
    random.m_S1 = start[0];
    random.m_S2 = start[1];
    random.m_S3 = start[2];
    CBitRegister r1(start[0], 31, 13, 12), r2(start[1], 29, 2, 4), r3(start[2], 28, 3, 17);
    for (int i = 0; i < 500; ++i) {
      const uint32_t w1 = r1.Step(), w2 = r2.Step(), w3 = r3.Step();
      const float value = random.Next();
      ASSERT_EQ(random.m_S1, w1) << "step " << i;
      ASSERT_EQ(random.m_S2, w2) << "step " << i;
      ASSERT_EQ(random.m_S3, w3) << "step " << i;
      ASSERT_EQ(value, ToUnit(w1 ^ w2 ^ w3)) << "step " << i;
      ASSERT_GE(value, 0.0f);
      ASSERT_LE(value, 1.0f);
    }
    EXPECT_EQ(random.m_Count, 500);
  }
}

TEST(CTaus88, TheTop128ValuesGiveExactlyOne) {
  struct SCase {
    uint32_t u;
    bool one;
  };
  const SCase cases[] = {{0xFFFFFFFF, true}, {0xFFFFFF80, true}, {0xFFFFFF7F, false}, {0, false}, {0x80000000, false}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.u);
    // Pick the second and third registers, then the first so that the three
    // next words combine to u. A register's word holds more bits than its k,
    // so only some words can follow a state: try third registers until the
    // first register's word is one of them.
    CTaus88 random;
    uint32_t w1 = 0;
    for (uint32_t s3 = 0x333332f9;; ++s3) {
      CBitRegister r2(random.m_S2, 29, 2, 4), r3(s3, 28, 3, 17);
      w1 = c.u ^ r2.Step() ^ r3.Step();
      const uint32_t s1 = CBitRegister::Predecessor(w1, 31, 13, 12);
      if (CBitRegister(s1, 31, 13, 12).Step() == w1) {
        random.m_S1 = s1;
        random.m_S3 = s3;
        break;
      }
    }
    const float value = random.Next();
    ASSERT_EQ(random.m_S1, w1);
    EXPECT_EQ(value == 1.0f, c.one) << value;
    EXPECT_LE(value, 1.0f);
    if (c.u == 0) { EXPECT_EQ(value, 0.0f); }
  }
}

TEST(CTaus88, SeedRaisesWordsToTheirLowerBounds) {
  struct SCase {
    uint32_t a, b, c;
    uint32_t s1, s2, s3;
  };
  const SCase cases[] = {
      {0, 0, 0, (1u << 20) - 1, (1u << 26) - 1, (1u << 12) - 1},
      {1u << 19, 1u << 25, 1u << 11, (1u << 20) + 1, (1u << 26) + 1, (1u << 12) + 1},
      {(1u << 19) + 1, (1u << 25) + 1, (1u << 11) + 1, (1u << 19) + 1, (1u << 25) + 1, (1u << 11) + 1},
      {12345, 0x249248ED, 0x333332F9, 12345u * 64 + 63, 0x249248ED, 0x333332F9},
  };
  for (const SCase& c : cases) {
    CTaus88 random;
    random.m_Saved1 = 7;
    random.m_Count = 3;
    random.Seed(c.a, c.b, c.c);
    EXPECT_EQ(random.m_S1, c.s1) << c.a;
    EXPECT_EQ(random.m_S2, c.s2) << c.b;
    EXPECT_EQ(random.m_S3, c.s3) << c.c;
    EXPECT_EQ(random.m_Saved1, 7u);
    EXPECT_EQ(random.m_Count, 3);
  }
}

TEST(CTaus88, RestoredStateRepeatsTheSequence) {
  CTaus88 random;
  random.Seed(0xDEADBEEF, 0x249248ED, 0x333332F9);
  random.SaveState();
  float first[20];
  for (float& v : first) v = random.Next();
  random.RestoreState();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(random.Next(), first[i]) << i;
  EXPECT_EQ(random.m_Count, 40);
}

TEST(CTaus88, TheTwentyEightBytesAreTheWholeGenerator) {
  CTaus88 a;
  a.Seed(42, 43, 44);
  a.SaveState();
  a.Next();
  BYTE bytes[CTaus88::STATE_BYTES];
  a.ToBytes(bytes);
  // The order is s1..s3, the saved words, the count; little-endian, which is
  // also the object's own layout here.
  EXPECT_EQ(bytes[24], 1);
  EXPECT_EQ(bytes[12] | (bytes[13] << 8) | (bytes[14] << 16) | (static_cast<uint32_t>(bytes[15]) << 24), a.m_Saved1);
  EXPECT_EQ(memcmp(bytes, &a, sizeof(bytes)), 0);

  CTaus88 b, c;
  b.FromBytes(bytes);
  memcpy(&c, &a, sizeof(c));
  for (int i = 0; i < 50; ++i) {
    const float v = a.Next();
    EXPECT_EQ(b.Next(), v);
    EXPECT_EQ(c.Next(), v);
  }
  EXPECT_EQ(b.m_Count, a.m_Count);
}

TEST(CTaus88, BothGeneratorsStartFromTheFixedWords) {
  for (const CTaus88* random : {&g_SystemRandom, &g_GameRandom}) {
    EXPECT_EQ(random->m_S1, 0x1745d12du);
    EXPECT_EQ(random->m_S2, 0x249248edu);
    EXPECT_EQ(random->m_S3, 0x333332f9u);
    EXPECT_EQ(random->m_Saved1 | random->m_Saved2 | random->m_Saved3, 0u);
    EXPECT_EQ(random->m_Count, 0);
  }
}
