// Any bytes as one software-path draw on a real (headless) device: a mesh of
// up to 64 points and 300 faces (indices always below the counts, every float
// from the input), a camera, viewport, depth sign, pass flags, instance and
// packet size, a point light in the scene grid, then DrawMeshNode from step 0
// and again from a later step; then triangles of any vertices through both
// clippers. Nothing may be written past the packet buffers or the tables.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DeviceBuffers.h"
#include "Dispx8.h"
#include "FuzzReader.h"
#include "Entity.h"
#include "Mesh.h"
#include "MeshDraw.h"
#include "Mot3dInit.h"
#include "PacketClipper.h"
#include "RenderFrame.h"
#include "RenderPackets.h"
#include "Shader.h"
#include "ShaderLibrary.h"
#include "ShaderPasses.h"
#include "SoftwarePipeline.h"

namespace {

constexpr int MAX_POINTS = 64;
constexpr int MAX_FACES = 300;
// The packet size in force when Start creates the buffers. Each draw then picks 1 to 64, so no
// draw asks for packets larger than the buffers were created for.
constexpr int BUFFER_PACKET_SIZE = 64;

// These three outlive the inputs because engine globals point at them. What an input does not set
// keeps its value from the one before.
CCam g_FuzzCamera;
SShader g_FuzzShader;
CLight g_FuzzLight;

// Runs once per process. The device comes first, and g_PacketSize must be set before
// CreateDeviceBuffers. The 0 given to setenv leaves a video driver already named in the
// environment in place. If the device or its buffers fail, every input returns at once.
bool Start() {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  g_Display = new CDispX8(0);
  if (g_Display->CreateDevice(64, 48, 32, DISP_WINDOWED | DISP_AUTO_DEPTH | DISP_SOFTWARE_VP, 0, 0, -1) !=
      DISPSTATUS_OK)
    return false;
  g_EngineFlags = ENGINE_NO_VERTEX_SHADERS;
  InitShaders();
  g_PacketSize = BUFFER_PACKET_SIZE;
  if (!CreateDeviceBuffers(0)) return false;
  // The trailing parentheses zero the table, so every list starts empty.
  g_SceneCellLists = new CChainedList*[NUM_SCENE_LISTS]();
  InitShader(&g_FuzzShader);
  return true;
}

// Two bytes as a signed 16-bit number, -32768 to 32767: 0xFF and 0xFF give -1.
float Small(CFuzzReader& in) { return static_cast<float>(static_cast<std::int16_t>(in.Byte() | in.Byte() << 8)); }
// A float from the input: mostly moderate values, now and then any bits.
float Value(CFuzzReader& in) { return (in.Byte() & 7) == 0 ? in.Float() : Small(in); }

SPacketVertex AnyVertex(CFuzzReader& in) {
  SPacketVertex v{};
  v.x = Value(in);
  v.y = Value(in);
  v.z = Value(in);
  v.rhw = Value(in) / 256.0f;
  v.m_Diffuse = in.Dword();
  v.m_Specular = in.Dword();
  // One value serves both coordinates of a set.
  for (auto& uv : v.m_Uv) uv[0] = uv[1] = Value(in);
  return v;
}

// One triangle of the input's vertices emitted and clipped by one of the clippers.
void ClipOne(CFuzzReader& in) {
  LockPacketBuffers();
  // Asks for the clipped maximum, not just the three vertices emitted here, because the clipper
  // works on the same packet afterwards.
  if (!PacketHasRoom(MAX_CLIPPED_FACE_VERTICES, MAX_CLIPPED_FACE_INDICES)) {
    ReleasePacketBuffers();
    return;
  }
  SPacketVertex* at = g_Packet.m_VertexWrite;
  WORD* triangle = g_Packet.m_IndexWrite;
  for (int k = 0; k < 3; ++k) {
    at[k] = AnyVertex(in);
    // Indices count from the vertices already in the packet: with 5 there, the triangle is 5, 6,
    // 7.
    triangle[k] = static_cast<WORD>(g_Packet.m_NumVertices + k);
  }
  // The pointers and counts move on together before clipping, so the packet already holds the
  // triangle. The saved at and triangle still point to its start.
  g_Packet.m_VertexWrite += 3;
  g_Packet.m_NumVertices += 3;
  g_Packet.m_IndexWrite += 3;
  g_Packet.m_NumIndices += 3;
  // Bit 0 picks the clipper and, for ClipByZ, bit 1 is the last argument: 3 passes 1, 1 passes 0.
  // For the viewport, the top two bits are shifted down before the CLIP_UV mask.
  const std::uint8_t how = in.Byte();
  if (how & 1) ClipByZ(triangle, &at[0], &at[1], &at[2], (how >> 1) & 1);
  else ClipToViewport(triangle, (how & CLIP_EDGES) | ((how >> 6) & CLIP_UV), 0);
  FlushPacket(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = Start();
  if (!started) return 0;
  CFuzzReader in(data, size);

  // At least one point, since the face corners below are taken modulo this count.
  const int numPoints = 1 + in.Byte() % MAX_POINTS;
  const int numFaces = (in.Byte() | in.Byte() << 8) % (MAX_FACES + 1);
  CMesh mesh("Fuzz", numPoints, numFaces);
  for (int i = 0; i < numPoints; ++i) {
    for (int k = 0; k < 3; ++k) mesh.m_Points[i][k] = Value(in);
    for (int k = 0; k < 3; ++k) mesh.Normal(static_cast<DWORD>(i))[k] = Value(in) / 32768.0f;
    mesh.m_TexCoords[i][0] = Value(in);
    mesh.m_TexCoords[i][1] = Value(in);
  }
  if (in.Byte() & 1) {
    mesh.m_Frames = new STangentFrame[numPoints];
    for (int i = 0; i < numPoints; ++i)
      for (float* axis : {mesh.m_Frames[i].m_Tangent, mesh.m_Frames[i].m_Binormal, mesh.m_Frames[i].m_Normal})
        for (int k = 0; k < 3; ++k) axis[k] = Value(in) / 32768.0f;
  }
  for (int f = 0; f < numFaces; ++f) {
    SMeshFace& face = mesh.m_Faces[f];
    for (int k = 0; k < 3; ++k) {
      // A byte of 200 with 64 points gives corner 8. The position and vertex index are the same,
      // so both stay below the count.
      face.m_Points[k] = in.Byte() % numPoints;
      face.m_Vertices[k] = static_cast<WORD>(face.m_Points[k]);
    }
    face.m_Flags = in.Byte() & (FACE_TWO_SIDED | FACE_TRANSPARENT | FACE_ALWAYS);
    face.m_Alpha = in.Byte();
  }
  mesh.m_Radius = Value(in);
  mesh.m_FadeFactor = (in.Byte() & 1) ? Value(in) : 0.0f;
  mesh.m_CullSign = (in.Byte() & 1) ? -1.0f : 1.0f;
  g_FuzzShader.m_Flags = in.Dword() & (SHADER_UNLIT | SHADER_NO_DYNAMIC_LIGHT | SHADER_2D | 0x4);
  for (int c = 0; c < 3; ++c) {
    g_FuzzShader.m_Diffuse[c] = Value(in) / 256.0f;
    g_FuzzShader.m_Specular[c] = Value(in) / 256.0f;
  }
  // 32 of the 256 byte values choose the library's first shader, and the flags and colours set
  // above then go unused.
  mesh.m_ActiveShader = (in.Byte() & 7) == 0 ? &g_Shaders[0] : &g_FuzzShader;

  CCam& camera = g_FuzzCamera;
  for (auto& row : camera.m_Orientation)
    for (float& v : row) v = Value(in) / 256.0f;
  for (int k = 0; k < 3; ++k) {
    camera.m_Position[k] = Value(in);
    camera.m_ViewPosition[k] = Value(in);
    camera.m_Scale[k] = Value(in) / 64.0f;
  }
  g_CurrentCamera = &camera;
  for (float& v : g_Viewport) v = Value(in) / 64.0f;
  g_ProjectionCenter.x = Value(in) / 64.0f;
  g_ProjectionCenter.y = Value(in) / 64.0f;
  g_DepthSign = (in.Byte() & 1) ? 12.5f : -12.5f;
  // Follows the depth sign: 12.5 gives about 0.50000125 and -12.5 about 0.49999875.
  g_DepthOffsetFar = 0.5f + g_DepthSign * 1e-7f;
  g_PacketSize = 1 + in.Byte() % BUFFER_PACKET_SIZE;
  const DWORD passBits = PASS_TEXTURE_TRANSFORM | PASS_GEOMETRY_CHANGES | PASS_FIRST_BLENDS | PASS_SPECULAR |
                         PASS_PER_PIXEL | PASS_LATER_UNIT_COORDS;
  g_PassFlags = in.Dword() & passBits;
  g_TexGenMask = in.Dword();
  for (int k = 0; k < 3; ++k) {
    g_SceneEnvironment.m_SunDirection[k] = Value(in) / 128.0f;
    g_SceneEnvironment.m_SunColour[k] = Value(in) / 32768.0f;
    g_SceneEnvironment.m_Ambient[k] = Value(in) / 128.0f;
  }

  // Clears whatever the last input's draws left in the instance before its fields are filled.
  g_Instance = SMeshInstance{};
  for (float& p : g_Instance.m_Position) p = Value(in);
  g_Instance.m_Scale = Value(in) / 256.0f;
  g_Instance.m_CullRadius = Value(in);
  g_Instance.m_BackFaceMask = (in.Byte() & 1) ? FACE_TWO_SIDED | FACE_ALWAYS : FACE_TWO_SIDED;

  // One light, in the list of a cell the input picks.
  const bool withLight = in.Byte() & 1;
  // A list from 17 to 48, read even without a light, so the bytes after it do not shift by one.
  const int list = 17 + in.Byte() % 32;
  if (withLight) {
    CLight& light = g_FuzzLight;
    light.m_Flags = in.Byte() & (LIGHT_NORMAL_WEIGHTED | LIGHT_SPOT);
    for (int k = 0; k < 3; ++k) {
      light.m_Position[k] = Value(in);
      light.m_Colour[k] = Value(in) / 256.0f;
      light.m_SecondColour[k] = Value(in) / 256.0f;
      light.m_Angles[k] = static_cast<int>(in.Dword());
    }
    light.m_RangeSquared = Value(in) * 1000.0f;
    light.m_FallOffStartSquared = Value(in) * 1000.0f;
    light.m_FallOffFactor = Value(in) / 65536.0f;
    light.m_InnerCosine = Value(in) / 32768.0f;
    light.m_OuterCosine = Value(in) / 32768.0f;
    light.m_SpotFactor = Value(in) / 256.0f;
    g_SceneCellLists[list] = &light;
  }

  // Two unrelated matrices: inverse is not computed from rotation, so the draw must cope with a
  // pair that does not match.
  float rotation[3][3], inverse[3][3];
  for (auto& row : rotation)
    for (float& v : row) v = Value(in) / 256.0f;
  for (auto& row : inverse)
    for (float& v : row) v = Value(in) / 256.0f;
  const bool lit = in.Byte() & 1;
  g_Instance.m_PassIndex = 0;
  DrawMeshNode(&mesh, 0, rotation, lit ? inverse : nullptr);
  // Set again so that the second draw also starts at pass 0, whatever the first left there. Its
  // step is 1 or 2.
  g_Instance.m_PassIndex = 0;
  DrawMeshNode(&mesh, 1 + in.Byte() % 2, rotation, lit ? inverse : nullptr);
  // The light is static and the next input may pick another list, so leaving it here would put it
  // in two lists at once.
  if (withLight) g_SceneCellLists[list] = nullptr;

  // Back to the creation size after the input's own choice. ClipOne reads input only once its room
  // check passes, and the loop below runs until the input is used up.
  g_PacketSize = BUFFER_PACKET_SIZE;
  while (in.Left()) ClipOne(in);
  g_CurrentCamera = nullptr;
  return 0;
}
