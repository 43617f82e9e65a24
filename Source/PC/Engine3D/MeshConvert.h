// The conversion of a 3DS object (Object.h) into a drawable CMesh: its
// shader (its one texture, or a page packed from all its materials), welded
// points, ghost vertices where texture coordinates differ, optional strips,
// face flags and blending from the materials, the geometric post-passes, and
// the object's children. At the top level the file's other top-level objects
// become meshes of their own, left in the mesh's mip array for the linking.
#pragma once

class CMesh;
class C3dsObj;
class CMatLib;

// The transformed-vertex table's size: points plus ghost vertices a mesh.
constexpr int MAX_MESH_VERTICES = 5000;

// ConvertMesh flag.
enum : int { CONVERT_TOP_LEVEL = 4 };

// Fills mesh (from CMesh::Init, names set or empty) from obj; every failure
// leaves it empty or partly textured, with its message.
void ConvertMesh(CMesh* mesh, C3dsObj* obj, CMatLib* library, int flags);

// [3dEngine] Snap and TexSnap are read on the first conversion of a run;
// this makes the next conversion read them again.
void ResetMeshConvertSettings();
