// Where a mesh's file is found: the folders of [Path] Objects in order, each
// redirectable through [Init], on disk or inside a Pak, a ".Msh" at least as
// new as its ".3DS" hiding it; and what the loading constructor makes of
// each outcome.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "KelIni.h"
#include "KelPak.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "PakBuilder.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "TestDir.h"

namespace {

// Checks how a mesh name becomes a file path and what the loading constructor does with the
// outcome. The tests write small files and a Main.ini, install that ini through UseMainIni, then
// compare the result code and path from Find, or the output and fields of a constructed mesh. The
// ini, the folder list and the open Paks are globals that outlive a test, so SetUp and TearDown
// both clear state, and UseMainIni has to run before the first search.
class CMeshFileTest : public CTestDir {
 protected:
  void SetUp() override {
    CTestDir::SetUp();
    InitShaders();
    ResetMeshFolders();
  }
  void TearDown() override {
    delete g_MainIni;
    g_MainIni = nullptr;
    ResetMeshFolders();
    CloseAllPaks();
    g_PakFolder[0] = 0;
    CTestDir::TearDown();
  }
  // The main ini from its text, and a fresh folder list to go with it.
  void UseMainIni(const std::string& text) {
    WriteFile("Main.ini", text);
    // Deleting a null pointer does nothing, so the first call in a test needs no check. The list
    // is reset last, so that the next search reads the new ini.
    delete g_MainIni;
    g_MainIni = new CKelIni("Main.ini");
    ResetMeshFolders();
  }
  // Sets access and modification time to the same whole second, with zero nanoseconds, so that two
  // files can be given exactly equal times. A failed ASSERT leaves only this helper; the calling
  // test goes on.
  void WriteAt(const std::string& path, long seconds, const std::string& bytes = "x") const {
    WriteFile(path, bytes);
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  static int Find(const char* name, std::string* path) {
    char buffer[MESH_PATH_SIZE];
    // The buffer is copied whatever the result, because the tests also check the path left behind
    // by a failed search.
    const int found = FindMeshFile(buffer, name);
    *path = buffer;
    return found;
  }
};

TEST_F(CMeshFileTest, FoldersAreSearchedInOrderAndRedirectedThroughInit) {
  // Space, comma and tab all separate folders. First is never created, so the search has to pass
  // over a folder that does not exist.
  UseMainIni("[Path]\nObjects = First, Second\tThird\n[Init]\nThird = Art\\Models\n");
  WriteFile("Second/Tree.3DS", "t");
  WriteFile("Art/Models/Car.3DS", "c");
  // A decoy in the real Third folder: the redirection replaces that folder and does not add to it.
  WriteFile("Third/Car.3DS", "not this one");
  std::string path;
  EXPECT_EQ(Find("Tree", &path), MESH_FILE_3DS);
  EXPECT_EQ(path, "Second\\Tree.3DS");
  EXPECT_EQ(Find("Car", &path), MESH_FILE_3DS);
  EXPECT_EQ(path, "Art\\Models\\Car.3DS");
  // Nothing anywhere: the last ".3DS" tried.
  EXPECT_EQ(Find("Ghost", &path), MESH_FILE_NONE);
  EXPECT_EQ(path, "Art\\Models\\Ghost.3DS");
}

TEST_F(CMeshFileTest, TheFolderListDefaultsAndStopsAtEightEntries) {
  // An empty ini gives the folder Meshes, and a list of nothing but separators gives the current
  // folder. With nine entries the ninth, i, is dropped, so its file is not found and the last path
  // tried is in h.
  struct SCase {
    const char* m_Ini;
    const char* m_File;
    int m_Found;
    const char* m_Path;
  } const cases[] = {
      {"", "Meshes/Rock.3DS", MESH_FILE_3DS, "Meshes\\Rock.3DS"},
      {"[Path]\nObjects = , \t ,\n", "Rock.3DS", MESH_FILE_3DS, ".\\Rock.3DS"},
      {"[Path]\nObjects = a,b,c,d,e,f,g,h\n", "h/Rock.3DS", MESH_FILE_3DS, "h\\Rock.3DS"},
      {"[Path]\nObjects = a,b,c,d,e,f,g,h,i\n", "i/Rock.3DS", MESH_FILE_NONE, "h\\Rock.3DS"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Ini);
    WriteFile(c.m_File, "r");
    UseMainIni(c.m_Ini);
    std::string path;
    EXPECT_EQ(Find("Rock", &path), c.m_Found);
    EXPECT_EQ(path, c.m_Path);
    // Without this, h/Rock.3DS from the third case would be found in the fourth, which expects no
    // file.
    std::remove(c.m_File);
  }
}

// The list is read once and serves every later search, until the engine's
// shut-down (which deletes the main ini it came from).
TEST_F(CMeshFileTest, TheFolderListIsReadOnceAndForgottenAtShutDown) {
  WriteFile("A/Rock.3DS", "a");
  WriteFile("B/Rock.3DS", "b");
  UseMainIni("[Path]\nObjects = A\n");
  std::string path;
  EXPECT_EQ(Find("Rock", &path), MESH_FILE_3DS);
  EXPECT_EQ(path, "A\\Rock.3DS");
  // The ini is swapped by hand because UseMainIni would also reset the folder list, and the point
  // is that the old list still answers with A.
  delete g_MainIni;
  WriteFile("Main.ini", "[Path]\nObjects = B\n");
  g_MainIni = new CKelIni("Main.ini");
  EXPECT_EQ(Find("Rock", &path), MESH_FILE_3DS);
  EXPECT_EQ(path, "A\\Rock.3DS");
  testing::internal::CaptureStdout();
  EXPECT_EQ(EngineShutdown(), 1);
  testing::internal::GetCapturedStdout();
  // No delete first, since the shut-down has already done it. Main.ini has named B since it was
  // rewritten, so the same search now ends there.
  g_MainIni = new CKelIni("Main.ini");
  EXPECT_EQ(Find("Rock", &path), MESH_FILE_3DS);
  EXPECT_EQ(path, "B\\Rock.3DS");
}

// A Pak's entries carry the archive's time; the disk files their own.
TEST_F(CMeshFileTest, AMshAtLeastAsNewAsItsThreeDsHidesItInsideAPak) {
  struct SCase {
    const char* m_InPak;  // entries of the Pak (time 2000)
    const char* m_OnDisk;  // a disk file, or null
    long m_DiskTime;
    int m_Found;
    const char* m_Path;
  } const cases[] = {
      {"3DS Msh", nullptr, 0, MESH_FILE_MSH, "Meshes\\Boat.Msh"},  // equal times: the .Msh
      {"3DS", "Meshes/Boat.Msh", 1000, MESH_FILE_3DS, "Meshes\\Boat.3DS"},
      {"3DS", "Meshes/Boat.Msh", 3000, MESH_FILE_MSH, "Meshes\\Boat.Msh"},
      {"Msh", "Meshes/Boat.3DS", 1000, MESH_FILE_MSH, "Meshes\\Boat.Msh"},
      {"Msh", "Meshes/Boat.3DS", 3000, MESH_FILE_3DS, "Meshes\\Boat.3DS"},
      {"3DS", nullptr, 0, MESH_FILE_3DS, "Meshes\\Boat.3DS"},
      {"Msh", nullptr, 0, MESH_FILE_MSH, "Meshes\\Boat.Msh"},
  };
  UseMainIni("");
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.m_InPak << " in the Pak, " << (c.m_OnDisk ? c.m_OnDisk : "nothing")
                                    << " on disk at " << c.m_DiskTime);
    CPakBuilder pak;
    const std::string inPak = c.m_InPak;
    if (inPak.find("3DS") != std::string::npos) pak.Add("Meshes/Boat.3DS", "3ds");
    if (inPak.find("Msh") != std::string::npos) pak.Add("Meshes/Boat.Msh", "msh");
    // The archive's time is set before it is opened. At 2000 it lies between the disk times 1000
    // and 3000, so either side can be the newer.
    WriteAt("Boat.pak", 2000, pak.Bytes());
    if (c.m_OnDisk) WriteAt(c.m_OnDisk, c.m_DiskTime);
    ASSERT_NE(OpenPak("Boat.pak", 0, 0), nullptr);
    std::string path;
    EXPECT_EQ(Find("Boat", &path), c.m_Found);
    EXPECT_EQ(path, c.m_Path);
    CloseAllPaks();
    g_PakFolder[0] = 0;
    // The disk .3DS of time 3000 from the fifth case would otherwise beat the Pak's .Msh of time
    // 2000 in the last one.
    if (c.m_OnDisk) std::remove(c.m_OnDisk);
  }
}

TEST_F(CMeshFileTest, AFolderTooLongForThePathIsSkippedWithAWarning) {
  const std::string longFolder(300, 'L');
  UseMainIni("[Path]\nObjects = " + longFolder + " Short\n");
  WriteFile("Short/Crate.3DS", "c");
  testing::internal::CaptureStdout();
  std::string path;
  const int found = Find("Crate", &path);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, MESH_FILE_3DS);
  EXPECT_EQ(path, "Short\\Crate.3DS");
  EXPECT_EQ(out, "Warning: path of mesh Crate in folder '" + longFolder + "' is too long (max = 255): folder skipped\n");

  // A redirection that makes the path too long is skipped the same way.
  const std::string longTarget(250, 'T');
  // The target alone would fit, but 250 characters, a backslash and the 9 of Crate.3DS make 260,
  // over the 255 allowed. The warning names the target, not Near.
  UseMainIni("[Path]\nObjects = Near\n[Init]\nNear = " + longTarget + "\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Find("Crate", &path), MESH_FILE_NONE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: path of mesh Crate in folder '" + longTarget + "' is too long (max = 255): folder skipped\n");
  // The only folder was skipped, so no path was ever tried and the buffer comes back as an empty
  // string.
  EXPECT_EQ(path, "");
}

TEST_F(CMeshFileTest, TheLoadingConstructorReportsAMissingFileAndAnUnreadMsh) {
  UseMainIni("");
  WriteFile("Meshes/Tower.Msh", "m");
  // Ghost has no file at all, Tower has only a .Msh, which is found but not loaded, and an empty
  // name prints nothing.
  struct SCase {
    const char* m_Name;
    const char* m_Out;
  } const cases[] = {
      {"Ghost", "Warning: can't find mesh Ghost; in path: Meshes\\Ghost.3DS\n"},
      {"Tower",
       "\tLoad Mesh: Tower; i: Meshes\\Tower.Msh\n"
       "Warning: mesh file Meshes\\Tower.Msh is not read (only \".3DS\" files are): mesh Tower stays empty\n"},
      {"", ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.m_Name);
    testing::internal::CaptureStdout();
    CMesh mesh(c.m_Name, "Skins");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.m_Out);
    // Both names are kept even when nothing is loaded, while the counts stay zero and the point
    // array null.
    EXPECT_STREQ(mesh.m_Name, c.m_Name);
    EXPECT_STREQ(mesh.m_FileName, c.m_Name);
    EXPECT_EQ(mesh.m_NumPoints, 0u);
    EXPECT_EQ(mesh.m_NumFaces, 0u);
    EXPECT_EQ(mesh.m_Points, nullptr);
  }
}

}  // namespace
