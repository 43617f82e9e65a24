// A memory file over the fuzzer's bytes (or a copy the target keeps) that it
// does not own, so a read past them is a read past the buffer.
#pragma once

#include "KelFile.h"

class CBorrowedFile : public CKelMemoryFile {
 public:
  CBorrowedFile(char* bytes, int size) {
    m_Buffer = bytes;
    m_Size = size;
    m_Ownership = KELFILE_OWNED_BY_CALLER;
  }
  ~CBorrowedFile() override { m_Buffer = nullptr; }
};
