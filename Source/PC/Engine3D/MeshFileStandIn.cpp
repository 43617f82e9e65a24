// Until the 3DS loader, the materials and the mesh conversion stand, a mesh
// file found is not read: the mesh stays empty, as one whose file is missing.
#include "Mesh.h"

void LoadMeshFile(CMesh*, const char*, const char*) {}
