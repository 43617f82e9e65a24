// What the drawing pipeline does, in one table: the caps report it and
// ValidateDevice checks a set-up against it, so neither can promise what a
// draw would not do.
#pragma once

#include <d3d8.h>

#include "SoftStages.h"

// Fills the drawing fields of the caps: raster, compare, blend, shade,
// primitive, line and stencil caps, point size, guard band, the texture
// operations, filters and address modes the stages implement, and the vertex
// stage's transform and lighting.
void SoftPipelineCaps(D3DCAPS8* caps);

// D3D_OK when the render states and the stages' set-up (states and bound
// textures, not yet prepared) are drawn in one pass; else the reason as
// ValidateDevice gives it.
HRESULT SoftValidatePipeline(const DWORD* renderStates, const SSoftStageSetup* stages);
// The stages' part of it alone: every draw asks, and one the stages do not
// offer draws nothing.
HRESULT SoftValidateStages(const SSoftStageSetup* stages);
