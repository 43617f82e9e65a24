/*
 * Checks the multimedia file functions over RIFF data in two ways: chunk searches in files held in
 * memory, and buffered reading of a file on disk. In both, the handle enters the RIFF form first
 * and then looks for a chunk inside it. The disk test goes on to read through the handle's own
 * buffer and compares every byte.
 */
#include <gtest/gtest.h>

#include <mmsystem.h>

#include <string>

#include "TestDir.h"
#include "WaveBuilder.h"

namespace {

// The handle is given the string's own buffer, so the string must stay alive and unchanged until
// mmioClose.
HMMIO OpenMemory(std::string& bytes) {
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = bytes.data();
  info.cchBuffer = LONG(bytes.size());
  return mmioOpen(nullptr, &info, MMIO_READ);
}

// Descends into RIFF/WAVE and finds `id`; returns the chunk's result.
MMRESULT FindInWave(HMMIO h, const char* id, MMCKINFO& chunk) {
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  if (MMRESULT r = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF)) return r;
  // Cleared first, so the size a test sees comes from the search. Passing riff as the parent is
  // what limits the search to the form.
  chunk = {};
  chunk.ckid = mmioFOURCC(id[0], id[1], id[2], id[3]);
  return mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK);
}

// The three-byte LIST body is followed by a pad byte, so the search must step over four. The bytes
// ff ff ff 7f make a size of 0x7FFFFFFF, which must not carry the search out of the file.
TEST(Mmio, ChunkSearchSkipsOddChunksAndStaysInsideItsParent) {
  struct Case {
    const char* name;
    std::string file;
    MMRESULT result;
    DWORD size;
  } cases[] = {
      {"data after an odd chunk", Riff(Chunk("LIST", "abc") + Chunk("data", "12345678")), MMSYSERR_NOERROR, 8},
      {"no data chunk", Riff(Chunk("fmt ", FmtBody(1, 8000, 8))), MMIOERR_CHUNKNOTFOUND, 0},
      {"chunk size past the end", Riff("junk\xff\xff\xff\x7f" + Chunk("data", "1234")), MMIOERR_CHUNKNOTFOUND, 0},
      {"data outside the RIFF", Riff(Chunk("fmt ", FmtBody(1, 8000, 8))) + Chunk("data", "12"), MMIOERR_CHUNKNOTFOUND,
       0},
      {"not a WAVE form", Riff(Chunk("data", "12"), "AVI "), MMIOERR_CHUNKNOTFOUND, 0},
      {"truncated header", std::string("RIFF\x04\x00", 6), MMIOERR_CHUNKNOTFOUND, 0},
  };
  for (Case& c : cases) {
    HMMIO h = OpenMemory(c.file);
    ASSERT_NE(h, nullptr);
    MMCKINFO chunk{};
    EXPECT_EQ(FindInWave(h, "data", chunk), c.result) << c.name;
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_EQ(chunk.cksize, c.size) << c.name;
      char got[8];
      EXPECT_EQ(mmioRead(h, got, 8), 8);
      EXPECT_EQ(std::string(got, 8), "12345678");
    }
    mmioClose(h, 0);
  }
}

class MmioDisk : public CTestDir {};

TEST_F(MmioDisk, OpensByNameWithoutCaseAndAdvancesThroughItsBuffer) {
  std::string body;
  for (int i = 0; i < 300; ++i) body += char('a' + i % 26);
  WriteFile("Sounds/Boom.wav", Riff(Chunk("data", body)));
  // A 64-byte buffer for 300 bytes of data forces several refills.
  MMIOINFO small{};
  small.cchBuffer = 64;
  HMMIO h = mmioOpen(const_cast<char*>("SOUNDS\\boom.WAV"), &small, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO data{};
  ASSERT_EQ(FindInWave(h, "data", data), MMSYSERR_NOERROR);
  // Walk the data through the handle's own buffer, as a WAVE reader does.
  MMIOINFO info{};
  ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
  std::string got;
  while (got.size() < data.cksize) {
    // Equal pointers mean that the buffered bytes are used up.
    if (info.pchNext == info.pchEndRead) {
      ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
      ASSERT_NE(info.pchNext, info.pchEndRead) << "advance gave nothing at " << got.size();
    }
    got += *info.pchNext++;
  }
  EXPECT_EQ(got, body);
  // Hands the advanced pointer back to the handle. The position is then 12 bytes of RIFF header +
  // 8 of chunk header + 300 of data = 320.
  ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), LONG(20 + body.size()));
  mmioAdvance(h, &info, MMIO_READ);
  EXPECT_EQ(info.pchNext, info.pchEndRead);  // the end of the file
  mmioClose(h, 0);
  MMIOINFO missing{};
  EXPECT_EQ(mmioOpen(const_cast<char*>("Sounds\\none.wav"), &missing, MMIO_READ), nullptr);
  EXPECT_EQ(missing.wErrorRet, UINT(MMIOERR_FILENOTFOUND));
}

}  // namespace
