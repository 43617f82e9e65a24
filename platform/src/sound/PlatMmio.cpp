// Multimedia file I/O over a disk file or a memory block. Reads go through the
// handle's buffer (as with MMIO_ALLOCBUF) so that mmioGetInfo / mmioAdvance give
// the same view the callers walk by hand; a memory file is its own buffer.
// Chunk walks never leave their parent or the file: a size that points past the
// end ends the search instead of seeking into nowhere.
#include <mmsystem.h>
#include <byteorder.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformLocal.h"

// An open file. The pointers keep the order pchBuffer <= pchNext <= pchEndRead, and lBufOffset is
// the file position of pchBuffer. For a memory file lBufOffset stays 0 and the whole block counts
// as already read.
struct HMMIO__ {
  MMIOINFO m_Info{};
  bool m_Memory = false;
  int m_Fd = -1;
  // Taken once at open, for disk files only; a memory file's size is m_Info.cchBuffer.
  std::int64_t m_FileSize = 0;
  std::vector<char> m_Buffer;  // disk files only
};

namespace {

// The logical position: with lBufOffset 4096 and pchNext 10 bytes into the buffer, it is 4106.
std::int64_t Position(const HMMIO__* h) {
  return std::int64_t(h->m_Info.lBufOffset) + (h->m_Info.pchNext - h->m_Info.pchBuffer);
}

// Disk: refill the buffer from the current position. Returns the bytes now available.
LONG Refill(HMMIO__* h) {
  MMIOINFO& info = h->m_Info;
  // A memory file has nothing to load; 0 at its end is what stops mmioRead.
  if (h->m_Memory) return LONG(info.pchEndRead - info.pchNext);
  // Has to be taken before the pointers are reset, since it is computed from them.
  const std::int64_t pos = Position(h);
  info.lBufOffset = LONG(pos);
  info.pchNext = info.pchBuffer;
  info.pchEndRead = info.pchBuffer;
  if (pos >= h->m_FileSize) return 0;
  // pread takes the offset explicitly, so the descriptor's own position plays no part. A read
  // error gives 0, the same as the end of the file.
  const ssize_t got = pread(h->m_Fd, info.pchBuffer, size_t(info.cchBuffer), off_t(pos));
  if (got > 0) info.pchEndRead = info.pchBuffer + got;
  info.lDiskOffset = LONG(pos + (got > 0 ? got : 0));
  return got > 0 ? LONG(got) : 0;
}

// Moves the position without reading. A disk file may be placed past its end, where reads then
// return 0 bytes; a memory file may go no further than its end. A refused seek changes nothing.
bool SeekTo(HMMIO__* h, std::int64_t pos) {
  MMIOINFO& info = h->m_Info;
  // Positions are stored in a LONG, so anything above 0x7fffffff cannot be held.
  if (pos < 0 || pos > 0x7fffffff) return false;
  if (h->m_Memory) {
    if (pos > info.cchBuffer) return false;
    info.pchNext = info.pchBuffer + pos;
    return true;
  }
  const std::int64_t start = info.lBufOffset;
  // The end of the buffered data counts as inside: with 4096 bytes read from offset 0, position
  // 4096 keeps the buffer and the next read refills it.
  if (pos >= start && pos <= start + (info.pchEndRead - info.pchBuffer)) {
    info.pchNext = info.pchBuffer + (pos - start);
  } else {
    // Outside the buffer its contents are dropped, and the next read loads from the new position.
    info.lBufOffset = LONG(pos);
    info.pchNext = info.pchBuffer;
    info.pchEndRead = info.pchBuffer;
  }
  return true;
}

bool ReadExact(HMMIO__* h, void* out, LONG bytes) { return mmioRead(h, static_cast<HPSTR>(out), bytes) == bytes; }

// The end of the region a chunk search may cover.
std::int64_t SearchEnd(const HMMIO__* h, const MMCKINFO* parent) {
  const std::int64_t fileEnd = h->m_Memory ? h->m_Info.cchBuffer : h->m_FileSize;
  if (!parent) return fileEnd;
  // Summed in 64 bits because offset and size are both 32-bit values from the file; the smaller of
  // this and the file's end wins, so a parent with an oversized cksize cannot widen the search.
  const std::int64_t end = std::int64_t(parent->dwDataOffset) + parent->cksize;
  return end < fileEnd ? end : fileEnd;
}

}  // namespace

// Opens for reading only. Of the caller's info only wErrorRet is written; the buffer pointers have
// to be fetched with mmioGetInfo.
HMMIO mmioOpen(LPSTR fileName, LPMMIOINFO info, DWORD openFlags) {
  if (openFlags & (MMIO_WRITE | MMIO_READWRITE)) {
    if (info) info->wErrorRet = MMIOERR_CANNOTWRITE;
    return nullptr;
  }
  auto* h = new HMMIO__;
  if (info && info->fccIOProc == FOURCC_MEM) {
    if (!info->pchBuffer || info->cchBuffer < 0) {
      info->wErrorRet = MMSYSERR_INVALPARAM;
      delete h;
      return nullptr;
    }
    h->m_Memory = true;
    // The block stays the caller's: it is neither copied nor freed here and must outlive the
    // handle.
    h->m_Info.cchBuffer = info->cchBuffer;
    h->m_Info.pchBuffer = info->pchBuffer;
    h->m_Info.pchNext = info->pchBuffer;
    h->m_Info.pchEndRead = info->pchBuffer + info->cchBuffer;
  } else {
    std::string path;
    int fd = fileName && PlatResolvePath(fileName, &path) ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    // open succeeds on a directory too, so only regular files are let through.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) {
      if (info) info->wErrorRet = MMIOERR_FILENOTFOUND;
      delete h;
      return nullptr;
    }
    const off_t size = lseek(fd, 0, SEEK_END);
    h->m_Fd = fd;
    h->m_FileSize = size > 0 ? size : 0;
    // For a disk file the caller chooses only the size of the buffer. The vector is not resized
    // after this, which keeps the pointers into it valid until mmioClose.
    h->m_Buffer.resize(info && info->cchBuffer > 0 ? size_t(info->cchBuffer) : MMIO_DEFAULTBUFFER);
    h->m_Info.cchBuffer = LONG(h->m_Buffer.size());
    h->m_Info.pchBuffer = h->m_Buffer.data();
    h->m_Info.pchNext = h->m_Info.pchBuffer;
    h->m_Info.pchEndRead = h->m_Info.pchBuffer;
  }
  h->m_Info.dwFlags = openFlags;
  h->m_Info.fccIOProc = h->m_Memory ? FOURCC_MEM : FOURCC_DOS;
  h->m_Info.hmmio = h;
  if (info) info->wErrorRet = MMSYSERR_NOERROR;
  return h;
}

MMRESULT mmioClose(HMMIO mmio, UINT) {
  if (!mmio) return MMSYSERR_INVALHANDLE;
  // A memory file still has -1 here and skips the close.
  if (mmio->m_Fd >= 0) close(mmio->m_Fd);
  delete mmio;
  return MMSYSERR_NOERROR;
}

// Returns the bytes copied, which are fewer than asked at the end of the file; -1 means bad
// arguments. From an empty 4096-byte buffer, a read of 10000 takes 4096, 4096 and 1808 bytes when
// each refill comes back full.
LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG bytes) {
  if (!mmio || bytes < 0 || (!buffer && bytes > 0)) return -1;
  MMIOINFO& info = mmio->m_Info;
  LONG done = 0;
  while (done < bytes) {
    LONG avail = LONG(info.pchEndRead - info.pchNext);
    if (avail <= 0 && (avail = Refill(mmio)) <= 0) break;
    const LONG take = avail < bytes - done ? avail : bytes - done;
    std::memcpy(buffer + done, info.pchNext, size_t(take));
    info.pchNext += take;
    done += take;
  }
  return done;
}

LONG mmioSeek(HMMIO mmio, LONG offset, int origin) {
  if (!mmio) return -1;
  std::int64_t base = 0;
  if (origin == SEEK_CUR) base = Position(mmio);
  else if (origin == SEEK_END) base = mmio->m_Memory ? mmio->m_Info.cchBuffer : mmio->m_FileSize;
  else if (origin != SEEK_SET) return -1;
  // The offset is added for each origin, so -4 from the end of a 100-byte file gives 96.
  const std::int64_t pos = base + offset;
  return SeekTo(mmio, pos) ? LONG(pos) : -1;
}

// On a match the position is just behind the header: 8 bytes after the chunk's start, or 12 for
// RIFF and LIST, whose form type has been read as well. dwDataOffset is start + 8 in both cases.
// Without a find flag the next chunk is taken whatever its id. When nothing is found, chunk is
// unchanged but the position may have moved.
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
  if (!mmio || !chunk) return MMSYSERR_INVALPARAM;
  // The RIFF and LIST searches set the id themselves, and chunk then supplies only fccType.
  const FOURCC wantId = flags & MMIO_FINDRIFF ? FOURCC_RIFF : flags & MMIO_FINDLIST ? FOURCC_LIST : chunk->ckid;
  const bool search = flags & (MMIO_FINDCHUNK | MMIO_FINDRIFF | MMIO_FINDLIST);
  const std::int64_t end = SearchEnd(mmio, parent);
  for (;;) {
    const std::int64_t start = Position(mmio);
    // A header that would cross the end of the region is not read, even if the file goes on behind
    // it.
    if (start + 8 > end) return MMIOERR_CHUNKNOTFOUND;
    unsigned char head[8];
    if (!ReadExact(mmio, head, 8)) return MMIOERR_CHUNKNOTFOUND;
    MMCKINFO found{};
    found.ckid = ReadLe32(head);
    found.cksize = ReadLe32(head + 4);
    found.dwDataOffset = DWORD(start + 8);
    const bool hasForm = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
    if (hasForm) {
      unsigned char form[4];
      if (start + 12 > end || !ReadExact(mmio, form, 4)) return MMIOERR_CHUNKNOTFOUND;
      found.fccType = ReadLe32(form);
    }
    const bool match = !search || (found.ckid == wantId &&
                                   (!(flags & (MMIO_FINDRIFF | MMIO_FINDLIST)) || found.fccType == chunk->fccType));
    if (match) {
      *chunk = found;
      return MMSYSERR_NOERROR;
    }
    // Odd sizes are padded to a word; a chunk that runs past the region ends the search.
    const std::int64_t next = std::int64_t(found.dwDataOffset) + found.cksize + (found.cksize & 1);
    // With data at 20 and size 5 the next chunk starts at 20 + 5 + 1 = 26. The step is at least
    // the 8 header bytes, so the loop always moves forward and ends.
    if (next > end || !SeekTo(mmio, next)) return MMIOERR_CHUNKNOTFOUND;
  }
}

MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT) {
  if (!mmio || !chunk) return MMSYSERR_INVALPARAM;
  // Counts from dwDataOffset and not from the current position, so it works however much of the
  // chunk was read. The target is held to the file's end, so a cut-off last chunk can still be
  // left.
  const std::int64_t next = std::int64_t(chunk->dwDataOffset) + chunk->cksize + (chunk->cksize & 1);
  const std::int64_t fileEnd = mmio->m_Memory ? mmio->m_Info.cchBuffer : mmio->m_FileSize;
  return SeekTo(mmio, next < fileEnd ? next : fileEnd) ? MMSYSERR_NOERROR : MMIOERR_CANNOTSEEK;
}

// The copied pointers lead into the handle's own buffer. A caller may walk pchNext up to
// pchEndRead, then hand it back through mmioSetInfo or mmioAdvance.
MMRESULT mmioGetInfo(HMMIO mmio, LPMMIOINFO info, UINT) {
  if (!mmio || !info) return MMSYSERR_INVALPARAM;
  *info = mmio->m_Info;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO mmio, const MMIOINFO* info, UINT) {
  if (!mmio || !info) return MMSYSERR_INVALPARAM;
  MMIOINFO& own = mmio->m_Info;
  // pchEndRead itself is allowed and means that everything buffered was used. Of the caller's
  // fields only pchNext is taken over.
  if (info->pchNext < own.pchBuffer || info->pchNext > own.pchEndRead) return MMSYSERR_INVALPARAM;
  own.pchNext = info->pchNext;
  return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO mmio, LPMMIOINFO info, UINT flags) {
  if (!mmio || (flags & (MMIO_WRITE | MMIO_READWRITE))) return MMIOERR_CANNOTWRITE;
  // Comes before the refill, which starts at pchNext; in the other order the bytes the caller has
  // walked over would be loaded again.
  if (info) mmioSetInfo(mmio, info, 0);
  if (mmio->m_Memory) {
    // A memory file is read whole: what is left is all there is.
  } else {
    // Bytes not yet consumed are read again to the front of the buffer, so none are lost. At the
    // end of the file pchNext equals pchEndRead, which is how the caller sees that nothing is
    // left.
    Refill(mmio);
  }
  if (info) *info = mmio->m_Info;
  return MMSYSERR_NOERROR;
}
