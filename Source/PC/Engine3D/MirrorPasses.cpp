// Until the mirror passes are built no mirror is drawn. Its owner replaces
// this file whole.
#include "MirrorPasses.h"

float g_MirrorTexProjection[3][4] = {};

void RenderMirrorPass(SRenderNode*) {}
void RenderStencilMirrorPass(SRenderNode*) {}
