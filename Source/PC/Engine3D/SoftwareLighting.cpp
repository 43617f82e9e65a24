// The software pipeline's lighting: the scene light with its highlight, the
// point lights of the scene grid, the tangent-space colour of normal-mapped
// passes, and the packing of the accumulators into vertex colours.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "Entity.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "ShaderPasses.h"
#include "SoftwarePipeline.h"
#include "SoftwarePipelineLocal.h"

using namespace swpipe;

// The sun direction turned into the mesh's own axes. Both lighting functions rewrite it for each
// mesh that is not unlit; an unlit mesh leaves the previous value in place.
float swpipe::g_LightObject[3];
// Set by whichever lighting function ran last and read by PackPointColours, so lighting must come
// before packing: on an unlit pass the accumulators hold no colours.
bool swpipe::g_UnlitPass = false;

// Relies on the used flags the cull left in the table. Returns 0 when no point is used, and
// DrawMeshNode then skips the draw.
int LightMeshPoints(CMesh* mesh, const float (*inverseRotation)[3], const float* position) {
  const bool unlit = Unlit(mesh, inverseRotation);
  g_UnlitPass = unlit;
  const SShader* shader = ActiveShader(mesh);
  const SSceneEnvironment& scene = g_SceneEnvironment;
  const bool specular = !unlit && (g_PassFlags & PASS_SPECULAR);
  float half[3] = {};
  if (!unlit) {
    Turn(inverseRotation, scene.m_SunDirection, g_LightObject);
    if (specular) {
      float eye[3] = {}, h[3];
      if (g_CurrentCamera)
        for (int i = 0; i < 3; ++i) eye[i] = g_CurrentCamera->m_Position[i] - position[i];
      const float eyeLength = Length(eye);
      // The eye direction is stretched to length 255 before the sun direction is added. Without a
      // camera, or with the camera at the mesh's position, the sun direction alone remains.
      for (int i = 0; i < 3; ++i)
        h[i] = (eyeLength > 0.0f ? eye[i] * 255.0f / eyeLength : 0.0f) + scene.m_SunDirection[i];
      const float hLength = Length(h);
      if (hLength > 0.0f)
        for (int i = 0; i < 3; ++i) h[i] /= hLength;
      Turn(inverseRotation, h, half);
    }
  }
  // The loop's constants in locals (the table's float stores could alias the
  // globals), each in the entry's channel order: blue, green, red.
  float ambient[3], diffuse[3], lightDiffuse[3], lightSpecular[3], light[3];
  for (int c = 0; c < 3; ++c) {
    ambient[c] = scene.m_Ambient[2 - c];
    diffuse[c] = shader->m_Diffuse[2 - c];
    lightDiffuse[c] = scene.m_SunColour[2 - c];
    lightSpecular[c] = shader->m_Specular[2 - c] * scene.m_SunColour[2 - c];
    light[c] = g_LightObject[c];
  }
  const DWORD count = mesh->m_NumPoints;
  const float(*normals)[3] = mesh->m_Points + count;
  int lit = 0;
  for (DWORD i = 0; i < count; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    if (!(Flags(e) & POINT_USED)) continue;
    ++lit;
    if (unlit) continue;
    const float* normal = normals[i];
    const float d = Dot(normal, light);
    const float lighting = d > 0.0f ? d : 0.0f;
    // Assigns rather than adds, which clears whatever an earlier draw left in the accumulators;
    // AddPointLight adds on top and so must come later.
    for (int c = 0; c < 3; ++c) Accumulator(e, c) = (ambient[c] + lightDiffuse[c] * lighting) * diffuse[c];
    float s8 = 0.0f;
    if (specular) {
      const float s = Dot(half, normal);
      if (s > 0.0f) {
        // Three squarings give the eighth power: 0.9 becomes 0.81, 0.656, then about 0.43.
        const float s2 = s * s, s4 = s2 * s2;
        s8 = s4 * s4;
      }
    }
    // Also runs without a highlight, where s8 is 0, so that no stale values reach the packed
    // specular colour.
    for (int c = 0; c < 3; ++c) Accumulator(e, 3 + c) = lightSpecular[c] * s8;
  }
  g_NumLitPoints = lit;
  if (!lit) return 0;
  if (unlit || (shader->m_Flags & SHADER_NO_DYNAMIC_LIGHT) || !g_SceneCellLists) return 1;

  const float r = g_Instance.m_CullRadius;
  int x0, x1, z0, z1;
  SceneCellRange(position, r, &x0, &x1, &z0, &z1);
  for (int cz = z0; cz <= z1; ++cz) {
    for (int cx = x0; cx <= x1; ++cx) {
      const int cell = cz * SCENE_GRID_SIZE + cx;
      if (cell < 0 || cell >= SCENE_GRID_SIZE * SCENE_GRID_SIZE) continue;
      // Each grid cell has two light lists, one starting at index 17 and one at 33.
      for (int list : {17 + cell, 33 + cell}) {
        for (CChainedList* node = g_SceneCellLists[list]; node; node = node->next) {
          CLight* light = static_cast<CLight*>(node);
          float offset[3];
          for (int i = 0; i < 3; ++i) offset[i] = light->m_Position[i] - position[i];
          if (Dot(offset, offset) - r * r >= light->m_RangeSquared) continue;
          // Stored in the light itself as scratch for this mesh; AddPointLight reads it, so it
          // must be renewed for each mesh.
          Turn(inverseRotation, offset, light->m_ObjectPosition);
          float cone[3] = {};
          if (light->m_Flags & LIGHT_SPOT) {
            // The cone's axis is the light's third axis; the sphere is outside
            // when its nearest direction is beyond the outer cone.
            float axes[3][3], axis[3];
            RotationFromAngles(axes, light->m_Angles[0], light->m_Angles[1], light->m_Angles[2]);
            const float sceneAxis[3] = {axes[0][2], axes[1][2], axes[2][2]};
            Turn(inverseRotation, sceneAxis, axis);
            for (int i = 0; i < 3; ++i) cone[i] = axis[i];
            const float distance = Length(offset);
            // With the light inside the sphere no direction can be ruled out, so the cone test is
            // skipped. This also keeps r / distance below 1 and the root below valid.
            if (distance > r) {
              float toCentre[3];
              for (int i = 0; i < 3; ++i) toCentre[i] = -offset[i] / distance;
              const float along = Dot(toCentre, sceneAxis);
              const float sinHalf = r / distance, cosHalf = std::sqrt(1.0f - sinHalf * sinHalf);
              // With an outer cosine of 0.8 and r / distance of 0.6, the limit is 0.8 * 0.8 - 0.6
              // * 0.6 = 0.28.
              const float outerSin = std::sqrt(std::max(0.0f, 1.0f - light->m_OuterCosine * light->m_OuterCosine));
              // cos(outer + half-angle of the sphere)
              if (along < light->m_OuterCosine * cosHalf - outerSin * sinHalf) continue;
            }
          }
          AddPointLight(mesh, light, cone);
        }
      }
    }
  }
  return 1;
}

void AddPointLight(CMesh* mesh, const CLight* light, const float* coneDirection) {
  const float scale = g_Instance.m_Scale;
  const bool spot = (light->m_Flags & LIGHT_SPOT) != 0;
  for (DWORD i = 0; i < mesh->m_NumPoints; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    if (!(Flags(e) & POINT_USED)) continue;
    const float* p = mesh->m_Points[i];
    float d[3];
    // The light's position was turned but not scaled, so the point is scaled here to give
    // distances in scene units.
    for (int k = 0; k < 3; ++k) d[k] = scale * p[k] - light->m_ObjectPosition[k];
    const float dd = Dot(d, d);
    if (dd > light->m_RangeSquared) continue;
    // Fades linearly with the squared distance, reaching 0 at the range: range squared 100, factor
    // 0.02 and dd 75 give 0.5.
    float a = dd > light->m_FallOffStartSquared ? (light->m_RangeSquared - dd) * light->m_FallOffFactor : 1.0f;
    const float length = std::sqrt(dd);
    if (spot) {
      const float along = Dot(d, coneDirection);
      // Compares without dividing. At length 0 both sides are 0 and the point is skipped, which
      // protects the division below.
      if (length * light->m_OuterCosine >= along) continue;
      const float cosine = along / length;
      // The cosine exceeds the outer one here, so the difference is negative and the factor must
      // be too: outer 0.5, cosine 0.625 and factor -4 give 0.5.
      if (cosine < light->m_InnerCosine) a *= (light->m_OuterCosine - cosine) * light->m_SpotFactor;
    }
    const float c = (light->m_Flags & LIGHT_NORMAL_WEIGHTED) ? Dot(d, mesh->Normal(i)) : 0.0f;
    // The share of the strength that goes to the second colour; the first gets the rest. With a =
    // 0.8 and c / length = 0.25, h is 0.2 and 0.6 stays with the first.
    const float h = c > 0.0f && length > 0.0f ? c * a / length : 0.0f;
    for (int k = 0; k < 3; ++k)
      Accumulator(e, k) += (a - h) * light->m_Colour[2 - k] + h * light->m_SecondColour[2 - k];
  }
}

int LightMeshPointsTangent(CMesh* mesh, const float (*inverseRotation)[3]) {
  g_UnlitPass = Unlit(mesh, inverseRotation);
  if (g_UnlitPass) {
    g_NumLitPoints = 0;
    // Reports success without counting used points, so the draw goes on to pack plain white.
    return 1;
  }
  Turn(inverseRotation, g_SceneEnvironment.m_SunDirection, g_LightObject);
  int lit = 0;
  static const STangentFrame k_NoFrame = {};
  for (DWORD i = 0; i < mesh->m_NumPoints; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    if (!(Flags(e) & POINT_USED)) continue;
    const STangentFrame& frame = mesh->m_Frames ? mesh->m_Frames[i] : k_NoFrame;
    // Maps -255..255 to about 0..255 so that a signed direction fits a colour channel: 0 becomes
    // 127.75, packed as 128. A mesh without frames gets that value in all three channels.
    Accumulator(e, 0) = (Dot(g_LightObject, frame.m_Tangent) + 255.5f) / 2.0f;
    Accumulator(e, 1) = (Dot(g_LightObject, frame.m_Binormal) + 255.5f) / 2.0f;
    Accumulator(e, 2) = (Dot(g_LightObject, frame.m_Normal) + 255.5f) / 2.0f;
    for (int k = 3; k < 6; ++k) Accumulator(e, k) = 0.0f;
    ++lit;
  }
  g_NumLitPoints = lit;
  return lit ? 1 : 0;
}

namespace {
// Rounds to nearest and clamps before the cast, since converting an out-of-range float is
// undefined. Negative values and NaN give 0.
DWORD ColourByte(float value) {
  const float rounded = value + 0.5f;
  return rounded >= 1.0f ? (rounded < 255.0f ? static_cast<DWORD>(rounded) : 255u) : 0u;
}
}  // namespace

void PackPointColours(CMesh* mesh, int clipped) {
  const bool unlit = g_UnlitPass || (ShaderFlags(mesh) & SHADER_UNLIT) != 0;
  const float depthSign = g_DepthSign;
  const DWORD count = mesh->m_NumPoints;
  for (DWORD i = 0; i < count; ++i) {
    SPacketVertex& e = g_TransformedPoints[i];
    const BYTE flags = Flags(e);
    if (!(flags & POINT_USED)) continue;
    if (unlit) {
      // The state flags stay in the alpha byte because the emitters still read them after packing.
      e.m_Diffuse = (DWORD(flags) << 24) | 0x00FFFFFFu;
      e.m_Specular = 0;
    } else {
      e.m_Diffuse = (DWORD(flags) << 24) | (ColourByte(Accumulator(e, 2)) << 16) |
                    (ColourByte(Accumulator(e, 1)) << 8) | ColourByte(Accumulator(e, 0));
      // Specular accumulators are on a scale of 1, unlike the diffuse ones on 255: 0.5 becomes
      // 128, and 1 or more clamps to 255.
      e.m_Specular = (ColourByte(Accumulator(e, 5) * 255.9f) << 16) | (ColourByte(Accumulator(e, 4) * 255.9f) << 8) |
                     ColourByte(Accumulator(e, 3) * 255.9f);
    }
    // Near points of a clipped mesh keep their view depth. The rest derive depth from rhw, not
    // from z, so packing again on a reused table does not compound.
    if (!clipped || !(flags & POINT_NEAR)) e.z = e.rhw * depthSign + 0.5f;
  }
}
