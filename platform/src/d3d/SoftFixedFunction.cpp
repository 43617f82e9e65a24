// The fixed-function vertex pipeline (see SoftFixedFunction.h). Lighting
// follows Direct3D 8's model, in camera space (the viewer at the origin
// looking down +z):
//   diffuse  = emissive + ambient x (AMBIENT + sum att spot La)
//              + diffuse x sum att spot Ld max(N.L, 0)
//   specular = specular x sum att spot Ls (N.H)^power, where N.L > 0
// with att = 1 / (a0 + a1 d + a2 d^2) for point and spot lights within their
// range (none beyond it), 1 for directional ones, and H the half vector of L
// and the direction to the viewer: toward the origin with LOCALVIEWER, else
// (0, 0, -1). Normals are not made unit unless NORMALIZENORMALS asks, so a
// scaling world matrix scales the lighting as it does on other devices.
#include "SoftFixedFunction.h"

#include "SoftStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const float IDENTITY[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

void CopyMatrix(const D3DMATRIX* m, float out[4][4]) {
  std::memcpy(out, m ? m->m : IDENTITY, sizeof(float) * 16);
}

// out = a x b, row vectors (v' = v x M).
void Multiply(const float a[4][4], const float b[4][4], float out[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

// The inverse transpose of the upper 3 x 3 is its cofactor matrix over the
// determinant. A singular matrix keeps the cofactors alone: the normals keep
// a direction instead of turning infinite.
void NormalMatrix(const float a[4][4], float out[4][4]) {
  out[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  out[0][1] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  out[0][2] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  out[1][0] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
  out[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
  out[1][2] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
  out[2][0] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  out[2][1] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
  out[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  const float det = a[0][0] * out[0][0] + a[0][1] * out[0][1] + a[0][2] * out[0][2];
  if (det == 0.0f || !std::isfinite(det)) return;
  const float inv = 1.0f / det;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] *= inv;
}

// out = (a, b, c, d) x m: every position, normal and coordinate row goes through here.
inline void RowTimes(float a, float b, float c, float d, const float (*m)[4], float* out) {
#if defined(__SSE2__)
  __m128 r = _mm_mul_ps(_mm_set1_ps(a), _mm_loadu_ps(m[0]));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(b), _mm_loadu_ps(m[1])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(c), _mm_loadu_ps(m[2])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(d), _mm_loadu_ps(m[3])));
  _mm_storeu_ps(out, r);
#else
  for (int i = 0; i < 4; ++i) out[i] = a * m[0][i] + b * m[1][i] + c * m[2][i] + d * m[3][i];
#endif
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Unit length; a zero vector stays zero.
void Normalize3(float* v) {
  const float len2 = Dot3(v, v);
  if (!(len2 > 0.0f)) return;
  const float inv = 1.0f / std::sqrt(len2);
  v[0] *= inv, v[1] *= inv, v[2] *= inv;
}

float StateFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

void Colour4(const D3DCOLORVALUE& c, float out[4]) { out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a; }


// Stores a colour with each channel to 0..1, NaN to 0. The channels come in
// as values, so the store is one write (a vector load of four scalar
// stores would wait for them to retire).
void StoreSaturated(float* out, float r, float g, float b, float a) {
#if defined(__SSE2__)
  const __m128 v = _mm_max_ps(_mm_setr_ps(r, g, b, a), _mm_setzero_ps());  // the second operand where NaN
  _mm_storeu_ps(out, _mm_min_ps(v, _mm_set1_ps(1.0f)));
#else
  const float in[4] = {r, g, b, a};
  for (int c = 0; c < 4; ++c) out[c] = in[c] > 0.0f ? (in[c] < 1.0f ? in[c] : 1.0f) : 0.0f;
#endif
}

// The input registers hold a D3DCOLOR as r g b a in x y z w.
void StoreRegisterColour(const float* reg, float* out) { StoreSaturated(out, reg[0], reg[1], reg[2], reg[3]); }

// A material colour's source: a vertex colour only with COLORVERTEX on and
// the colour in the vertex, else the material.
int MaterialSource(const SSoftVertexStates& states, const SSoftInputFormat& format, D3DRENDERSTATETYPE state) {
  if (!states.m_RenderStates[D3DRS_COLORVERTEX]) return -1;
  const DWORD source = states.m_RenderStates[state];
  if (source == D3DMCS_COLOR1 && format.m_HasDiffuse) return D3DVSDE_DIFFUSE;
  if (source == D3DMCS_COLOR2 && format.m_HasSpecular) return D3DVSDE_SPECULAR;
  return -1;
}

void PrepareLight(const D3DLIGHT8& in, const float view[4][4], SSoftFixedLight* out) {
  out->m_Type = in.Type;
  const float p[3] = {in.Position.x, in.Position.y, in.Position.z};
  const float d[3] = {in.Direction.x, in.Direction.y, in.Direction.z};
  for (int c = 0; c < 3; ++c) {
    out->m_Position[c] = p[0] * view[0][c] + p[1] * view[1][c] + p[2] * view[2][c] + view[3][c];
    out->m_Axis[c] = d[0] * view[0][c] + d[1] * view[1][c] + d[2] * view[2][c];
  }
  Normalize3(out->m_Axis);
  for (int c = 0; c < 3; ++c) out->m_ToLight[c] = -out->m_Axis[c];
  const float diffuse[4] = {in.Diffuse.r, in.Diffuse.g, in.Diffuse.b, 0.0f};
  const float specular[4] = {in.Specular.r, in.Specular.g, in.Specular.b, 0.0f};
  const float ambient[4] = {in.Ambient.r, in.Ambient.g, in.Ambient.b, 0.0f};
  std::copy(diffuse, diffuse + 4, out->m_Diffuse);
  std::copy(specular, specular + 4, out->m_Specular);
  std::copy(ambient, ambient + 4, out->m_Ambient);
  out->m_Range2 = in.Range * in.Range;
  out->m_Attenuation[0] = in.Attenuation0;
  out->m_Attenuation[1] = in.Attenuation1;
  out->m_Attenuation[2] = in.Attenuation2;
  out->m_CosTheta = std::cos(in.Theta * 0.5f);
  out->m_CosPhi = std::cos(in.Phi * 0.5f);
  out->m_Falloff = in.Falloff;
}

void PrepareStage(const SSoftVertexStates& states, const SSoftInputFormat& format, int s, SSoftFixedStage* st) {
  const DWORD* state = states.m_StageStates[s];
  const DWORD index = state[D3DTSS_TEXCOORDINDEX];
  const int set = static_cast<int>(index & 0xFFFFu);
  int keep = 0;
  switch (index & 0xFFFF0000u) {
    case D3DTSS_TCI_PASSTHRU:
      if (set < format.m_TexCount && set < SOFT_VS_TEX_OUT) {
        st->m_Source = SOFT_TC_SET;
        st->m_Register = D3DVSDE_TEXCOORD0 + set;
        keep = std::clamp(format.m_TexComponents[set], 1, 4);
        if (keep < 4) st->m_Pad[keep] = 1.0f, st->m_Pad[3] = keep == 3 ? 1.0f : 0.0f;
      }
      break;
    case D3DTSS_TCI_CAMERASPACENORMAL: st->m_Source = SOFT_TC_NORMAL, keep = 3; break;
    case D3DTSS_TCI_CAMERASPACEPOSITION: st->m_Source = SOFT_TC_POSITION, keep = 3; break;
    case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: st->m_Source = SOFT_TC_REFLECTION, keep = 3; break;
    default: break;
  }
  for (int c = 0; c < 4; ++c) st->m_Keep[c] = c < keep;
  const int count = static_cast<int>(state[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFFu);
  if (count >= 1 && count <= 4) {
    st->m_Transform = true;
    CopyMatrix(states.m_Texture[s], st->m_Matrix);
    for (auto& row : st->m_Matrix)
      for (int c = count; c < 4; ++c) row[c] = 0.0f;
  }
}

// Direct3D's point scale: the size in pixels at eye distance d.
float ScaledPointSize(const SSoftFixedSetup& s, float size, const float* eye) {
  const float d2 = Dot3(eye, eye);
  const float denom = s.m_PointScaleA + s.m_PointScaleB * std::sqrt(d2) + s.m_PointScaleC * d2;
  if (!(denom > 0.0f)) return size * s.m_ViewportHeight;
  return s.m_ViewportHeight * size / std::sqrt(denom);
}

float Power(float x, const SSoftFixedSetup& s) {
  if (s.m_IntPower < 0) return std::pow(x, s.m_Power);
  float r = 1.0f;
  for (int p = s.m_IntPower; p; p >>= 1, x *= x)
    if (p & 1) r *= x;
  return r;
}

void Light(const SSoftFixedSetup& s, const SSoftVsInput& in, const float* toEye, const float* normal,
           const float* eye, SSoftVsOutput* out) {
  // Four lanes, the alpha one adding 0, so that each line is one vector operation.
  float amb[4] = {}, dif[4] = {}, spe[4] = {};
  for (int i = 0; i < s.m_NumLights; ++i) {
    const SSoftFixedLight& l = s.m_Lights[i];
    float toLight[3];
    float att = 1.0f;
    if (l.m_Type == D3DLIGHT_DIRECTIONAL) {
      toLight[0] = l.m_ToLight[0], toLight[1] = l.m_ToLight[1], toLight[2] = l.m_ToLight[2];
    } else {
      for (int c = 0; c < 3; ++c) toLight[c] = l.m_Position[c] - eye[c];
      const float d2 = Dot3(toLight, toLight);
      if (d2 > l.m_Range2) continue;
      const float d = std::sqrt(d2);
      if (d > 0.0f) toLight[0] /= d, toLight[1] /= d, toLight[2] /= d;
      const float denom = l.m_Attenuation[0] + l.m_Attenuation[1] * d + l.m_Attenuation[2] * d2;
      if (denom > 0.0f) att = 1.0f / denom;
      if (l.m_Type == D3DLIGHT_SPOT) {
        const float rho = -Dot3(toLight, l.m_Axis);
        if (rho <= l.m_CosPhi) continue;
        if (rho <= l.m_CosTheta) {
          const float t = (rho - l.m_CosPhi) / (l.m_CosTheta - l.m_CosPhi);
          att *= l.m_Falloff == 1.0f ? t : std::pow(t, l.m_Falloff);
        }
      }
    }
    if (l.m_AddsAmbient)
      for (int c = 0; c < 4; ++c) amb[c] += att * l.m_Ambient[c];
    // Facing away adds 0 rather than branching: the sign changes across a mesh.
    float nDotL = Dot3(normal, toLight);
    nDotL = nDotL > 0.0f ? nDotL : 0.0f;
    const float f = att * nDotL;
    for (int c = 0; c < 4; ++c) dif[c] += f * l.m_Diffuse[c];
    if (!s.m_SpecularOn || nDotL == 0.0f) continue;
    float half[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
    Normalize3(half);
    const float nDotH = Dot3(normal, half);
    if (!(nDotH > 0.0f)) continue;
    const float h = att * Power(nDotH, s);
    for (int c = 0; c < 4; ++c) spe[c] += h * l.m_Specular[c];
  }

  if (s.m_ConstMaterial) {
    const float* b = s.m_Base;
    StoreSaturated(out->m_Diffuse, b[0] + amb[0] + dif[0], b[1] + amb[1] + dif[1], b[2] + amb[2] + dif[2],
                   s.m_MatDiffuse[3]);
    StoreSaturated(out->m_Specular, spe[0], spe[1], spe[2], s.m_SpecularOn ? s.m_MatSpecular[3] : 0.0f);
    return;
  }
  // A vertex colour's register is r g b a, as the material's colours are.
  const auto pick = [&in](int from, const float* material) { return from < 0 ? material : in.m_V[from]; };
  const float* md = pick(s.m_DiffuseFrom, s.m_MatDiffuse);
  const float* ma = pick(s.m_AmbientFrom, s.m_MatAmbient);
  const float* me = pick(s.m_EmissiveFrom, s.m_MatEmissive);
  const float* ms = pick(s.m_SpecularFrom, s.m_MatSpecular);
  float d[3];
  for (int c = 0; c < 3; ++c) d[c] = me[c] + ma[c] * (s.m_Ambient[c] + amb[c]) + md[c] * dif[c];
  StoreSaturated(out->m_Diffuse, d[0], d[1], d[2], md[3]);
  StoreSaturated(out->m_Specular, ms[0] * spe[0], ms[1] * spe[1], ms[2] * spe[2], s.m_SpecularOn ? ms[3] : 0.0f);
}

// The reflection of the view direction in the surface: R = 2 (E.N) N - E,
// E the unit vector from the vertex to the viewer, as for the highlights.
void Reflection(const float* toEye, const float* normal, float out[3]) {
  const float k = 2.0f * Dot3(toEye, normal);
  for (int c = 0; c < 3; ++c) out[c] = k * normal[c] - toEye[c];
}

void Coordinates(const SSoftFixedStage& st, const SSoftVsInput& in, const float* const* generated, float out[4]) {
  const float* from = st.m_Source == SOFT_TC_SET ? in.m_V[st.m_Register] : generated[st.m_Source];
  float t[4];
  for (int c = 0; c < 4; ++c) t[c] = st.m_Keep[c] ? from[c] : st.m_Pad[c];
  if (!st.m_Transform) {
    out[0] = t[0], out[1] = t[1], out[2] = t[2], out[3] = t[3];
    return;
  }
  RowTimes(t[0], t[1], t[2], t[3], st.m_Matrix, out);
}

}  // namespace

void SoftPrepareFixedFunction(const SSoftVertexStates& states, const SSoftInputFormat& format, float viewportHeight,
                              SSoftFixedSetup* setup) {
  SSoftFixedSetup& s = *setup;
  s = SSoftFixedSetup();
  const DWORD* rs = states.m_RenderStates;
  float world[4][4], view[4][4], projection[4][4];
  CopyMatrix(states.m_World, world);
  CopyMatrix(states.m_View, view);
  CopyMatrix(states.m_Projection, projection);
  Multiply(world, view, s.m_WorldView);
  Multiply(s.m_WorldView, projection, s.m_WorldViewProj);
  NormalMatrix(s.m_WorldView, s.m_Normal);
  s.m_HasNormal = format.m_HasNormal;
  s.m_Normalize = rs[D3DRS_NORMALIZENORMALS] != FALSE;
  s.m_HasDiffuse = format.m_HasDiffuse;
  s.m_HasSpecular = format.m_HasSpecular;

  s.m_Lighting = rs[D3DRS_LIGHTING] != FALSE;
  s.m_LocalViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
  if (s.m_Lighting) {
    s.m_SpecularOn = rs[D3DRS_SPECULARENABLE] != FALSE;
    s.m_DiffuseFrom = MaterialSource(states, format, D3DRS_DIFFUSEMATERIALSOURCE);
    s.m_AmbientFrom = MaterialSource(states, format, D3DRS_AMBIENTMATERIALSOURCE);
    s.m_SpecularFrom = MaterialSource(states, format, D3DRS_SPECULARMATERIALSOURCE);
    s.m_EmissiveFrom = MaterialSource(states, format, D3DRS_EMISSIVEMATERIALSOURCE);
    if (states.m_Material) {
      Colour4(states.m_Material->Diffuse, s.m_MatDiffuse);
      Colour4(states.m_Material->Ambient, s.m_MatAmbient);
      Colour4(states.m_Material->Specular, s.m_MatSpecular);
      Colour4(states.m_Material->Emissive, s.m_MatEmissive);
      s.m_Power = states.m_Material->Power;
      const float power = s.m_Power;
      if (power >= 0.0f && power <= 128.0f && power == std::floor(power)) s.m_IntPower = static_cast<int>(power);
    }
    const DWORD ambient = rs[D3DRS_AMBIENT];
    for (int c = 0; c < 3; ++c) s.m_Ambient[c] = static_cast<float>((ambient >> (16 - 8 * c)) & 0xFFu) / 255.0f;
    for (int i = 0; i < states.m_NumLights && s.m_NumLights < SOFT_FIXED_LIGHTS; ++i)
      if (states.m_Lights[i]) PrepareLight(*states.m_Lights[i], view, &s.m_Lights[s.m_NumLights++]);
    s.m_ConstMaterial = s.m_DiffuseFrom < 0 && s.m_AmbientFrom < 0 && s.m_SpecularFrom < 0 && s.m_EmissiveFrom < 0;
    if (s.m_ConstMaterial) {
      for (int c = 0; c < 3; ++c) s.m_Base[c] = s.m_MatEmissive[c] + s.m_MatAmbient[c] * s.m_Ambient[c];
      for (int i = 0; i < s.m_NumLights; ++i) {
        SSoftFixedLight& l = s.m_Lights[i];
        for (int c = 0; c < 3; ++c) {
          l.m_Ambient[c] *= s.m_MatAmbient[c];
          l.m_Diffuse[c] *= s.m_MatDiffuse[c];
          l.m_Specular[c] *= s.m_MatSpecular[c];
        }
        if (l.m_Type != D3DLIGHT_DIRECTIONAL) continue;
        for (int c = 0; c < 3; ++c) s.m_Base[c] += l.m_Ambient[c];
        l.m_AddsAmbient = false;
      }
    }
    bool positional = s.m_LocalViewer && s.m_SpecularOn;
    for (int i = 0; i < s.m_NumLights; ++i) positional |= s.m_Lights[i].m_Type != D3DLIGHT_DIRECTIONAL;
    s.m_NeedEye |= positional && s.m_NumLights > 0;
    s.m_NeedNormal = true;
  }

  for (int st = 0; st < SOFT_FIXED_STAGES; ++st) {
    const DWORD* state = states.m_StageStates[st];
    if (!state || state[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    PrepareStage(states, format, st, &s.m_Stage[st]);
    const ESoftFixedSource source = s.m_Stage[st].m_Source;
    s.m_NeedEye |= source == SOFT_TC_POSITION || (source == SOFT_TC_REFLECTION && s.m_LocalViewer);
    s.m_NeedNormal |= source == SOFT_TC_NORMAL || source == SOFT_TC_REFLECTION;
    s.m_NeedReflection |= source == SOFT_TC_REFLECTION;
    s.m_StageCount = st + 1;
  }

  s.m_HasPointSize = format.m_HasPointSize;
  s.m_PointScale = rs[D3DRS_POINTSCALEENABLE] != FALSE;
  if (s.m_PointScale) {
    s.m_NeedEye = true;
    s.m_PointSize = StateFloat(rs[D3DRS_POINTSIZE]);
    s.m_PointScaleA = StateFloat(rs[D3DRS_POINTSCALE_A]);
    s.m_PointScaleB = StateFloat(rs[D3DRS_POINTSCALE_B]);
    s.m_PointScaleC = StateFloat(rs[D3DRS_POINTSCALE_C]);
    s.m_ViewportHeight = viewportHeight;
  }
}

void SoftRunFixedFunction(const SSoftFixedSetup& s, const SSoftVsInput* in, std::size_t count, SSoftVsOutput* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const SSoftVsInput& v = in[i];
    SSoftVsOutput& o = out[i];
    const float* p = v.m_V[D3DVSDE_POSITION];
    RowTimes(p[0], p[1], p[2], 1.0f, s.m_WorldViewProj, o.m_Pos);
    // Camera space, each with a fourth component for the generated coordinates.
    float eye[4] = {0.0f, 0.0f, 0.0f, 1.0f}, normal[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float toEye[3] = {0.0f, 0.0f, -1.0f}, reflection[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (s.m_NeedEye) {
      RowTimes(p[0], p[1], p[2], 1.0f, s.m_WorldView, eye);
      if (s.m_LocalViewer && Dot3(eye, eye) > 0.0f) {
        toEye[0] = -eye[0], toEye[1] = -eye[1], toEye[2] = -eye[2];
        Normalize3(toEye);
      }
    }
    if (s.m_NeedNormal && s.m_HasNormal) {
      const float* n = v.m_V[D3DVSDE_NORMAL];
      RowTimes(n[0], n[1], n[2], 0.0f, s.m_Normal, normal);
      if (s.m_Normalize) Normalize3(normal);
    }
    if (s.m_NeedReflection) Reflection(toEye, normal, reflection);

    if (s.m_Lighting) {
      Light(s, v, toEye, normal, eye, &o);
    } else {
      if (s.m_HasDiffuse)
        StoreRegisterColour(v.m_V[D3DVSDE_DIFFUSE], o.m_Diffuse);
      else
        o.m_Diffuse[0] = o.m_Diffuse[1] = o.m_Diffuse[2] = o.m_Diffuse[3] = 1.0f;
      if (s.m_HasSpecular)
        StoreRegisterColour(v.m_V[D3DVSDE_SPECULAR], o.m_Specular);
      else
        o.m_Specular[0] = o.m_Specular[1] = o.m_Specular[2] = o.m_Specular[3] = 0.0f;
    }

    static const float NONE[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float* const generated[] = {NONE, normal, eye, reflection, NONE};  // by ESoftFixedSource
    int st = 0;
    for (; st < s.m_StageCount; ++st) Coordinates(s.m_Stage[st], v, generated, o.m_Tex[st]);
    for (; st < SOFT_VS_TEX_OUT; ++st) o.m_Tex[st][0] = o.m_Tex[st][1] = o.m_Tex[st][2] = o.m_Tex[st][3] = 0.0f;

    float size = s.m_HasPointSize ? v.m_V[D3DVSDE_PSIZE][0] : 0.0f;
    if (s.m_PointScale) size = ScaledPointSize(s, s.m_HasPointSize ? size : s.m_PointSize, eye);
    o.m_PointSize = size;
    o.m_Fog = 0.0f;
  }
}

void SoftFixedStageSets(SSoftStageSetup* stages) {
  for (int s = 0; s < SOFT_STAGE_COUNT; ++s) stages->m_State[s][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(s);
}
