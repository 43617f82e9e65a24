// Until the mesh passes are built they leave the mesh as it is. Its owner
// replaces this file whole.
#include "MeshGeometry.h"

void ComputeMeshNormals(CMesh*) {}
void ComputeTangentFrames(CMesh*) {}
void ComputeMeshBounds(CMesh*) {}
