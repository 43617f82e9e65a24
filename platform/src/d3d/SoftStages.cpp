// First form of the stage cascade: the diffuse colour passes through, as an
// untextured MODULATE of white and diffuse gives. The texture stages and
// samplers replace it.
#include "SoftStages.h"

bool SoftPrepareStages(SSoftStageSetup* setup) {
  setup->m_ActiveStages = setup->m_State[0][D3DTSS_COLOROP] == D3DTOP_DISABLE ? 0 : 1;
  setup->m_NeedDiffuse = true;
  setup->m_NeedSpecular = false;
  for (bool& need : setup->m_NeedCoords) need = false;
  return true;
}

void SoftReleaseStages(SSoftStageSetup* setup) { setup->m_Prepared = nullptr; }

void SoftShadeSpan(const SSoftStageSetup&, const SSoftSpan& span, D3DCOLOR* out) {
  for (int i = 0; i < span.m_Count; ++i) out[i] = span.m_Diffuse ? span.m_Diffuse[i] : 0xFFFFFFFFu;
}

bool SoftStageStateSupported(D3DTEXTURESTAGESTATETYPE, DWORD) { return true; }
