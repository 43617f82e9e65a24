// The fixture of the 3DS reader's tests: models written by the 3DS writer,
// read from memory with the log captured, and a stable text of the tree that
// was read, so damaged files can be compared with whole ones.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "KelPrint.h"
#include "Materials.h"
#include "Model3dsWriter.h"
#include "Object.h"
#include "TestDir.h"

class C3dsFixture : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    KelPrintReset();
    WriteFile("kel.ini", "[KelPrint]\r\nVerbose=1\r\nFlush=1\r\n");
  }
  void TearDown() override {
    Free();
    KelPrintReset();
    CTestDir::TearDown();
  }

  // The tree first: its faces give their materials back to the library.
  void Free() {
    delete m_Tree;
    m_Tree = nullptr;
    delete m_Library;
    m_Library = nullptr;
  }

  // Reads bytes into a fresh tree (with a fresh library unless withLibrary is
  // false); the log in m_Log.
  C3dsObj* Read(const Bytes3ds& bytes, bool withLibrary = true) {
    Free();
    if (withLibrary) m_Library = new CMatLib;
    testing::internal::CaptureStdout();
    m_Tree = new C3dsObj;
    m_Tree->InitFromMemory(bytes.data(), bytes.size(), "test.3DS");
    std::fflush(stdout);
    m_Log = testing::internal::GetCapturedStdout();
    return m_Tree;
  }
  C3dsObj* Read(const S3dsModelDesc& model, bool withLibrary = true) { return Read(Write3dsModel(model), withLibrary); }

  static S3dsObjectDesc Triangle(const std::string& name) {
    S3dsObjectDesc o;
    o.m_Name = name;
    o.m_Points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    o.m_Faces = {{0, 1, 2, 7}};
    o.m_Mapping = {{0, 0}, {1, 0}, {0, 1}};
    return o;
  }

  // Objects (each before its children, siblings in order) and materials.
  static std::string Dump(C3dsObj* tree) {
    std::string out;
    DumpObjects(FindTopObject(tree), 0, &out);
    if (g_MatLib)
      for (CMatTex* m = g_MatLib->m_FirstMaterial; m; m = m->m_Next) {
        char line[256];
        std::snprintf(line, sizeof line, "material %s tex '%s' mask '%s' uses %d frames %d\n", m->m_Name,
                      m->m_TextureFile, m->m_MaskFile, m->m_UseCount, m->m_NumFrames);
        out += line;
      }
    return out;
  }

  static void DumpObjects(C3dsObj* first, int depth, std::string* out) {
    for (C3dsObj* o = first; o; o = o->m_Next) {
      char line[256];
      std::snprintf(line, sizeof line, "%*s%s points %d faces %d mapped %d\n", 2 * depth, "", o->m_Name, o->m_NumPoints,
                    o->m_NumFaces, o->m_TexCoords != nullptr);
      *out += line;
      for (int i = 0; i < o->m_NumFaces; ++i) {
        const S3dsFace& f = o->m_Faces[i];
        std::snprintf(line, sizeof line, "%*s  face %d %d %d %s\n", 2 * depth, "", f.m_Points[0], f.m_Points[1],
                      f.m_Points[2], f.m_Material ? f.m_Material->m_Name : "-");
        *out += line;
      }
      DumpObjects(o->m_Child, depth + 1, out);
    }
  }

  C3dsObj* m_Tree = nullptr;
  CMatLib* m_Library = nullptr;
  std::string m_Log;
};
