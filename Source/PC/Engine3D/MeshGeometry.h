// The geometric passes every converted mesh goes through, in this order:
// point normals, tangent frames, bounds.
#pragma once

class CMesh;

// Face-averaged point normals (a point cloud: the positions normalised); a
// point no face uses, or whose normals cancel, keeps (0, 0, 0).
void ComputeMeshNormals(CMesh* mesh);
// Per-point tangent, binormal and normal from the texture mapping (or the
// coordinates a generated mapping gives); a zero sum is completed from the normal.
void ComputeTangentFrames(CMesh* mesh);
// Radius, box, centre, and the main and second axes.
void ComputeMeshBounds(CMesh* mesh);
