// Standard output in text mode: a stream of our own over the file's
// descriptor, which writes "\r\n" for "\n". It replaces stdout (glibc's stdout
// is an ordinary variable), and the descriptor also takes the place of fd 1,
// so output written below stdio lands in the same file.
#include "PlatformLocal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <crtstdio.h>

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t TextWrite(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  char out[2048];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof(out)) {
      if (!WriteAll(fd, out, used)) return -1;
      used = 0;
    }
    if (data[i] == '\n') out[used++] = '\r';
    out[used++] = data[i];
  }
  if (used && !WriteAll(fd, out, used)) return -1;
  return static_cast<ssize_t>(size);
}

int TextClose(void* cookie) { return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

}  // namespace

FILE* _freopen_text(const char* path, FILE* stream) {
  if (!path || stream != stdout) return nullptr;
  std::string disk;
  if (!PlatResolvePath(path, &disk)) return nullptr;
  const int fd = open(disk.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  cookie_io_functions_t io{};
  io.write = TextWrite;
  io.close = TextClose;
  FILE* text = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "w", io);
  if (!text) {
    close(fd);
    return nullptr;
  }
  setvbuf(text, nullptr, _IOFBF, 4096);
  fflush(stdout);
  FILE* old = stdout;
  dup2(fd, 1);
  stdout = text;
  // The old stream's descriptor is now ours; a stream we made before lets go of its own.
  static FILE* s_Previous = nullptr;
  if (s_Previous && s_Previous == old) fclose(old);
  s_Previous = text;
  return text;
}
