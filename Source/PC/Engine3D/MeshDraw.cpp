// Until mesh drawing is built: the instance state, and nothing is drawn. Its
// owner replaces this file whole.
#include "MeshDraw.h"

SMeshInstance g_Instance = {};
float g_ViewHandedness = 1.0f;

int DrawMesh(CMesh*, SShader*, const float (*)[3], const float (*)[3], const float*, float) { return 0; }
int DrawMeshTnL(CMesh*, const float (*)[3], const float (*)[3]) { return 0; }
int TestMeshVisibility(const float*, CMesh*) { return -1; }
