// The two mirror techniques of a camera render: the scene drawn into the
// "#Mirror" texture from the reflected eye, or drawn reflected through the
// stencil buffer where the mirror shows.
#pragma once

struct SRenderNode;

// The texture-coordinate projection of the "#Mirror" stage (rows of the stage's texture matrix).
extern float g_MirrorTexProjection[3][4];

void RenderMirrorPass(SRenderNode* first);
void RenderStencilMirrorPass(SRenderNode* first);
