// pak: writes, lists and unpacks the game's Pak archives.
//   pak create OUT.Pak DIR    every file below DIR, names relative to it
//   pak list FILE.Pak         name, size and offset of every entry
//   pak extract FILE.Pak DIR  every entry below DIR
// Archives are read with the engine's own reader, so what the tool lists is
// what the game sees. Names are the program's (Windows-1252, '/' between
// folders, at most 55 characters); entries are sorted without case.
#include <direct.h>
#include <byteorder.h>
#include <crtstring.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KelFile.h"
#include "KelPak.h"

namespace {

struct SSource {
  std::string m_Name;  // in the archive
  std::string m_Path;  // on disk
};

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: pak create OUT.Pak DIR\n"
               "       pak list FILE.Pak\n"
               "       pak extract FILE.Pak DIR\n");
}

// Every file below folder, depth first, each folder's names sorted without case.
void CollectFiles(const std::string& folder, const std::string& prefix, std::vector<SSource>& out) {
  _finddata64i32_t record;
  intptr_t handle = _findfirst64i32((folder + "/*").c_str(), &record);
  if (handle == -1) return;
  do {
    const std::string name = prefix + record.name;
    const std::string path = folder + "/" + record.name;
    if (record.attrib & _A_SUBDIR) CollectFiles(path, name + "/", out);
    else out.push_back({name, path});
  } while (_findnext64i32(handle, &record) == 0);
  _findclose(handle);
}

// The lexical folder-and-name form, for telling whether the archive lies in its own input.
std::string Normalised(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
    c = FoldCase(c);
  }
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.erase(0, 2);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool WriteAll(CKelFile* file, const void* data, int count) { return file->Write(data, count) == count; }

int Create(const char* outPath, const char* folder) {
  const std::string in = Normalised(folder);
  const std::string outName = Normalised(outPath);
  const bool inside = in == "." ? outName[0] != '/' && outName.compare(0, 3, "../") != 0
                                : outName.compare(0, in.size() + 1, in + "/") == 0;
  if (inside) {
    std::fprintf(stderr, "pak: '%s' must not lie inside '%s'\n", outPath, folder);
    return 1;
  }
  std::vector<SSource> sources;
  CollectFiles(folder, "", sources);
  for (const SSource& source : sources) {
    if (source.m_Name.size() >= PAK_NAME_SIZE) {
      std::fprintf(stderr, "pak: name '%s' is longer than %d characters\n", source.m_Name.c_str(), PAK_NAME_SIZE - 1);
      return 2;
    }
  }
  CKelFile* out = CreateDiskFile(outPath, _O_BINARY | _O_RDWR);
  if (!out) {
    std::fprintf(stderr, "pak: can't create '%s'\n", outPath);
    return 2;
  }
  std::vector<unsigned char> directory(sources.size() * PAK_ENTRY_SIZE, 0);
  unsigned char header[PAK_HEADER_SIZE] = {'P', 'A', 'C', 'K'};
  bool ok = WriteAll(out, header, PAK_HEADER_SIZE);
  unsigned long long offset = PAK_HEADER_SIZE;
  std::vector<char> block(65536);
  for (size_t i = 0; ok && i < sources.size(); ++i) {
    CKelFile* in = OpenDiskFile(sources[i].m_Path.c_str(), _O_BINARY, 1);
    if (!in) {
      std::fprintf(stderr, "pak: can't read '%s'\n", sources[i].m_Path.c_str());
      ok = false;
      break;
    }
    unsigned long long size = 0;
    int got;
    while (ok && (got = in->Read(block.data(), static_cast<int>(block.size()))) > 0) {
      ok = WriteAll(out, block.data(), got);
      size += static_cast<unsigned>(got);
    }
    if (got < 0) ok = false;
    in->Close();
    if (offset + size > 0xFFFFFFFFull) {
      std::fprintf(stderr, "pak: the archive would pass 4 GiB at '%s'\n", sources[i].m_Name.c_str());
      ok = false;
    }
    unsigned char* entry = directory.data() + i * PAK_ENTRY_SIZE;
    std::memcpy(entry, sources[i].m_Name.c_str(), sources[i].m_Name.size());
    WriteLe32(entry + 56, static_cast<unsigned long>(offset));
    WriteLe32(entry + 60, static_cast<unsigned long>(size));
    offset += size;
  }
  if (ok && offset + directory.size() > 0xFFFFFFFFull) ok = false;
  if (ok && !directory.empty()) ok = WriteAll(out, directory.data(), static_cast<int>(directory.size()));
  WriteLe32(header + 4, static_cast<unsigned long>(offset));
  WriteLe32(header + 8, static_cast<unsigned long>(directory.size()));
  if (ok) ok = out->Seek(0, 0) == 0 && WriteAll(out, header, PAK_HEADER_SIZE);
  if (out->Close() != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "pak: writing '%s' failed\n", outPath);
    _unlink(outPath);
    return 2;
  }
  std::printf("%s: %zu files\n", outPath, sources.size());
  return 0;
}

// The archive through the engine's reader; null (reported) when it is refused.
CPak* OpenArchive(const char* path) {
  CPak* pak = new CPak;
  if (!pak->Open(path)) {
    delete pak;
    std::fprintf(stderr, "pak: '%s' is not a usable Pak\n", path);
    return nullptr;
  }
  return pak;
}

int List(const char* path) {
  CPak* pak = OpenArchive(path);
  if (!pak) return 2;
  for (int i = 0; i < pak->m_NumEntries; ++i) {
    const SPakEntry& entry = pak->m_Entries[i];
    std::printf("%10lu %10lu  %s\n", static_cast<unsigned long>(entry.m_Size),
                static_cast<unsigned long>(entry.m_Offset), entry.m_Name);
  }
  delete pak;
  return 0;
}

int Extract(const char* path, const char* folder) {
  CPak* pak = OpenArchive(path);
  if (!pak) return 2;
  _mkdir(folder);
  int failures = 0;
  for (int i = 0; i < pak->m_NumEntries; ++i) {
    CPakFile file(pak, i);
    file.m_Ownership = KELFILE_OWNED_BY_CALLER;
    // ExtractPakFile refuses names that leave the folder, so the target is built relative to it.
    const std::string target = std::string(folder) + "/" + pak->m_Entries[i].m_Name;
    const char* name = pak->m_Entries[i].m_Name;
    if (LeavesGameFolder(name)) {
      std::fprintf(stderr, "pak: skipped '%s': it leaves the folder\n", name);
      ++failures;
      continue;
    }
    std::string folders;
    for (const char* p = name; *p; ++p) {
      if (*p == '/' || *p == '\\') _mkdir((std::string(folder) + "/" + folders).c_str());
      folders += *p;
    }
    CKelFile* out = CreateDiskFile(target.c_str(), _O_BINARY | _O_RDWR);
    if (!out) {
      std::fprintf(stderr, "pak: can't create '%s'\n", target.c_str());
      ++failures;
      continue;
    }
    char block[16384];
    int got;
    bool ok = true;
    while ((got = file.Read(block, sizeof(block))) > 0)
      if (out->Write(block, got) != got) ok = false;
    if (got < 0 || out->Close() != 0 || !ok) {
      std::fprintf(stderr, "pak: writing '%s' failed\n", target.c_str());
      ++failures;
    }
  }
  delete pak;
  return failures ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return 0;
  }
  if (argc == 4 && !std::strcmp(argv[1], "create")) return Create(argv[2], argv[3]);
  if (argc == 3 && !std::strcmp(argv[1], "list")) return List(argv[2]);
  if (argc == 4 && !std::strcmp(argv[1], "extract")) return Extract(argv[2], argv[3]);
  Usage(stderr);
  return 1;
}
