// Scene objects and their record stream.
//
// Reading is bounded by one data end that narrows as the reader goes deeper:
// the stream's length at the top, an object's declared end inside NewObject
// and NewLight, a record's end while its payload is read. A record, object or
// nested item that reaches past the data end, or a read that comes up short,
// fails its reader with the class's warning, so no size taken from a damaged
// stream drives an allocation or a read beyond the data.
#include "Entity.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Dispx8.h"
#include "KelFile.h"
#include "KelMath.h"
#include "Mesh.h"
#include "Mot3dInit.h"
#include "RenderFrame.h"
#include "RenderQueue.h"
#include "Shader.h"

CEntity* (*NewObjectHook)(CKelFile*, CEntity*) = NewObject;

namespace {

constexpr char k_EntityWarning[] = "Warning: CEntity::LoadValues() failed (Id: %d; Size: %d) !\n";
constexpr char k_ObjectWarning[] = "Warning: CObjects::LoadValues() failed (Id: %d; Size: %d) !\n";
constexpr char k_WayPointWarning[] = "Warning: CWayPoint::LoadValues() failed (Id: %d; Size: %d) !\n";
constexpr char k_LightWarning[] = "Warning: CLight::LoadValues() failed (Id: %d; Size: %d) !\n";
constexpr char k_NameCutWarning[] = "Warning: CEntity::SaveValues() name cut to %d characters (%s) !\n";

// The largest fixed payload a reader takes (entity record 4).
constexpr int MAX_FIXED_PAYLOAD = 2 * MESH_NAME_FIELD;

// The end of the data the current read may use; -1: the stream's length.
__int64 s_DataEnd = -1;
// Object records 7 within each other in the current read.
int s_ChildDepth = 0;

__int64 DataEnd(CKelFile* stream) { return s_DataEnd >= 0 ? s_DataEnd : stream->GetLength(); }

// Narrows the data end for the lifetime of the object.
class CDataEndScope {
 public:
  explicit CDataEndScope(__int64 end) : m_Saved(s_DataEnd) { s_DataEnd = end; }
  ~CDataEndScope() { s_DataEnd = m_Saved; }
  CDataEndScope(const CDataEndScope&) = delete;
  CDataEndScope& operator=(const CDataEndScope&) = delete;

 private:
  __int64 m_Saved;
};

WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD GetDword(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
int GetInt(const BYTE* p) { return static_cast<int>(GetDword(p)); }
float GetFloat(const BYTE* p) {
  const DWORD bits = GetDword(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
double GetDouble(const BYTE* p) {
  const unsigned long long bits =
      static_cast<unsigned long long>(GetDword(p)) | static_cast<unsigned long long>(GetDword(p + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
// A double of the stream as a float; values beyond the float range saturate
// rather than overflow the conversion.
float GetDoubleAsFloat(const BYTE* p) {
  const double d = GetDouble(p);
  if (std::fabs(d) <= std::numeric_limits<float>::max() || d != d) return static_cast<float>(d);
  return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

BYTE* PutWord(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  return p + 2;
}
BYTE* PutDword(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
  return p + 4;
}
BYTE* PutInt(BYTE* p, int v) { return PutDword(p, static_cast<DWORD>(v)); }
BYTE* PutFloat(BYTE* p, float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return PutDword(p, bits);
}
BYTE* PutDouble(BYTE* p, double d) {
  unsigned long long bits;
  std::memcpy(&bits, &d, sizeof bits);
  p = PutDword(p, static_cast<DWORD>(bits));
  return PutDword(p, static_cast<DWORD>(bits >> 32));
}
BYTE* PutVector(BYTE* p, const float* v) {
  for (int i = 0; i < 3; ++i) p = PutDouble(p, v[i]);
  return p;
}
BYTE* PutAngles(BYTE* p, const int* a) {
  for (int i = 0; i < 3; ++i) p = PutInt(p, a[i]);
  return p;
}

// One record, header and payload in one write; its bytes.
int WriteRecord(CKelFile* stream, WORD id, const BYTE* payload, int size) {
  BYTE header[RECORD_HEADER_BYTES];
  PutDword(PutWord(header, id), static_cast<DWORD>(size));
  stream->Write(header, RECORD_HEADER_BYTES);
  if (size > 0) stream->Write(payload, size);
  return RECORD_HEADER_BYTES + size;
}
int WriteEndRecord(CKelFile* stream) { return WriteRecord(stream, RECORD_END, nullptr, 0); }

// A header (id or type) whose size is filled in when what follows is written.
class CSizedBlock {
 public:
  CSizedBlock(CKelFile* stream, WORD id) : m_Stream(stream) {
    BYTE header[RECORD_HEADER_BYTES];
    PutDword(PutWord(header, id), 0);
    stream->Write(header, RECORD_HEADER_BYTES);
    m_SizeAt = stream->GetPosition() - 4;
  }
  // Writes the size back and returns to the block's end; the block's bytes.
  int Close(int contentBytes) {
    BYTE size[4];
    PutDword(size, static_cast<DWORD>(contentBytes));
    m_Stream->Seek(m_SizeAt, 0);
    m_Stream->Write(size, 4);
    m_Stream->Seek(contentBytes, 1);
    return RECORD_HEADER_BYTES + contentBytes;
  }

 private:
  CKelFile* m_Stream;
  __int64 m_SizeAt;
};

// One record as its reader sees it: the fixed payload readers take their
// bytes from the list reader's buffer; the readers of nested items and data
// blocks read the stream from the payload's start.
struct SRecord {
  CKelFile* m_Stream;
  WORD m_Id;
  DWORD m_Size;
  const BYTE* m_Payload;
  int m_Available;  // payload bytes at m_Payload: at most the record's size
  __int64 m_PayloadAt;
  mutable bool m_StreamMoved;

  // The first count bytes of the payload, or null when the record holds fewer.
  const BYTE* Take(int count) const { return count <= m_Available ? m_Payload : nullptr; }
  CKelFile* Stream() const {
    m_StreamMoved = true;
    m_Stream->Seek(m_PayloadAt, 0);
    return m_Stream;
  }
};

// Bytes the list reader reads ahead: several small records a read.
constexpr int LIST_BUFFER_BYTES = 256;

// Reads the record list at the stream's position. For every record whose
// header fits the data, readRecord (record) reads its payload with the data
// end at the record's end and returns false on a short read. The bytes of
// the list, the stream then after its end record; or -1 after the class's
// warning. The records are read ahead in blocks, so the stream is only
// sought when a record's reader used it or the list ends.
template <class FReadRecord>
int ReadRecordList(CKelFile* stream, const char* warning, FReadRecord&& readRecord) {
  const __int64 end = DataEnd(stream);
  __int64 p = stream->GetPosition();
  BYTE buffer[LIST_BUFFER_BYTES];
  __int64 bufferAt = p, streamAt = p;
  int bufferBytes = 0;
  __int64 total = 0;  // within the data, which a disk file may hold beyond 2 GB
  for (;;) {
    const __int64 left = end - p;
    const __int64 need =
        left < RECORD_HEADER_BYTES + MAX_FIXED_PAYLOAD ? left : RECORD_HEADER_BYTES + MAX_FIXED_PAYLOAD;
    if (need > 0 && p + need > bufferAt + bufferBytes) {
      const int want = left < LIST_BUFFER_BYTES ? static_cast<int>(left) : LIST_BUFFER_BYTES;
      const bool placed = streamAt == p || stream->Seek(p, 0) == p;
      const int got = placed ? stream->Read(buffer, want) : 0;
      bufferAt = p;
      bufferBytes = got > 0 ? got : 0;
      streamAt = p + bufferBytes;
    }
    // At the data's end the buffer may lie before p: nothing of it is used.
    const __int64 inBuffer = left > 0 && p + need <= bufferAt + bufferBytes ? bufferAt + bufferBytes - p : 0;
    const BYTE* at = inBuffer > 0 ? buffer + (p - bufferAt) : buffer;
    const WORD id = inBuffer >= RECORD_HEADER_BYTES ? GetWord(at) : 0;
    const DWORD size = inBuffer >= RECORD_HEADER_BYTES ? GetDword(at + 2) : 0;
    const __int64 next = p + RECORD_HEADER_BYTES + static_cast<__int64>(size);
    bool ok = inBuffer >= RECORD_HEADER_BYTES && next <= end;
    if (ok) {
      const CDataEndScope scope(next);
      const __int64 payload = inBuffer - RECORD_HEADER_BYTES;
      const SRecord record = {stream,
                              id,
                              size,
                              at + RECORD_HEADER_BYTES,
                              static_cast<int>(payload < size ? payload : size),
                              p + RECORD_HEADER_BYTES,
                              false};
      ok = readRecord(record);
      if (record.m_StreamMoved) streamAt = -1;
    }
    if (ok && id == RECORD_END && streamAt != next && stream->Seek(next, 0) != next) ok = false;
    if (!ok) {
      std::printf(warning, id, static_cast<int>(size));
      return -1;
    }
    p = next;
    total += RECORD_HEADER_BYTES + static_cast<__int64>(size);
    if (id == RECORD_END) return total < INT_MAX ? static_cast<int>(total) : INT_MAX;
  }
}

// Reads count bytes of the current record into buffer; false when the record
// (or the data) holds fewer.
bool ReadPayload(CKelFile* stream, BYTE* buffer, int count) {
  if (stream->GetPosition() + count > DataEnd(stream)) return false;
  return stream->Read(buffer, count) == count;
}

// The u16 count of a nested record.
bool ReadCount(CKelFile* stream, int* count) {
  BYTE b[2];
  if (!ReadPayload(stream, b, 2)) return false;
  *count = GetWord(b);
  return true;
}

// True when another nested item's header fits the current record.
bool ItemFits(CKelFile* stream) { return stream->GetPosition() + RECORD_HEADER_BYTES <= DataEnd(stream); }

// A zero-terminated copy of a name field of the stream.
void CopyName(char* out, const BYTE* field, int size) {
  std::memcpy(out, field, static_cast<size_t>(size));
  out[size - 1] = '\0';
}

// A name written into a 32-byte field, cut with a warning when it does not fit.
void PutName(BYTE* field, const char* name) {
  std::memset(field, 0, MESH_NAME_FIELD);
  const size_t length = strnlen(name, MESH_NAME_SIZE);
  if (length >= static_cast<size_t>(MESH_NAME_FIELD)) std::printf(k_NameCutWarning, MESH_NAME_FIELD - 1, name);
  std::memcpy(field, name, length < MESH_NAME_FIELD ? length : MESH_NAME_FIELD - 1);
}

void Multiply(float (*out)[3], const float (*a)[3], const float (*b)[3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void Transform(float* out, const float (*m)[3], const float* v) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// The detail level for distance d: the smallest k >= 1 whose mip distance is
// not below d, at most mip count - 1; 0 within mip distance 0.
int DetailLevel(const CMesh* mesh, float d) {
  const float* distances = mesh->m_MipDistances;
  if (!distances) return 0;
  int last = mesh->m_NumMips - 1;
  if (last > MAX_MIP_MESHES - 1) last = MAX_MIP_MESHES - 1;
  int level = 0;
  if (d > distances[0])
    while (level < last) {
      ++level;
      if (!(d > distances[level])) break;
    }
  return level;
}

// The truncating screen conversion, left alone when the value has no integer.
void ToScreen(int* out, float value) {
  if (value > -2147483648.0f && value < 2147483648.0f) *out = static_cast<int>(value);
}

}  // namespace

// --- CEntity ---

CEntity::CEntity() { CEntity::Reset(); }

CEntity::~CEntity() {
  delete[] m_PartShaders;
  m_PartShaders = nullptr;
}

void CEntity::Release() {
  delete[] m_PartShaders;
  m_PartShaders = nullptr;
  m_NumPartShaders = 0;
  m_Shader = nullptr;
}

int CEntity::NeedsSorting() { return m_Shader && (m_Shader->m_Flags & SHADER_BLENDS_WITH_SCENE) ? 1 : 0; }

int CEntity::Update(const float (*)[3], const float (*)[3], float, int) { return 0; }

void CEntity::Reset() {
  m_Type = OBJECT_ENTITY;
  m_Tag = 0;
  for (int i = 0; i < 3; ++i) m_Position[i] = m_ScenePosition[i] = 0.0f;
  m_Scale = 1.0f;
  SetMesh(nullptr, 1, 1);
  m_Shader = nullptr;
  delete[] m_PartShaders;
  m_PartShaders = nullptr;
  m_NumPartShaders = 0;
  m_TimeBase = m_DepthBias = 0.0f;
  m_FirstChild = nullptr;
  m_Parent = nullptr;
  m_Colour = 0xFFFFFFFF;
}

int CEntity::LoadValues(CKelFile* stream) {
  return ReadRecordList(stream, k_EntityWarning, [this](const SRecord& r) {
    const BYTE* b = nullptr;
    switch (r.m_Id) {
      case 1:
        if (!(b = r.Take(2))) return false;
        m_Type = GetWord(b);
        if (m_Type == 0) m_Type = OBJECT_3D;
        return true;
      case 2:
        if (!(b = r.Take(2))) return false;
        m_Tag = GetWord(b);
        return true;
      case 3: {
        if (!(b = r.Take(12))) return false;
        char name[12];
        CopyName(name, b, sizeof name);
        m_Mesh = FindOrCreateMesh(name, nullptr, 1, nullptr);
        return true;
      }
      case 4: {
        if (!(b = r.Take(2 * MESH_NAME_FIELD))) return false;
        char name[MESH_NAME_FIELD], texturePath[MESH_NAME_FIELD];
        CopyName(name, b, MESH_NAME_FIELD);
        CopyName(texturePath, b + MESH_NAME_FIELD, MESH_NAME_FIELD);
        m_Mesh = FindOrCreateMesh(name, texturePath, 1, nullptr);
        return true;
      }
      case 6:
        if (!(b = r.Take(3))) return false;
        m_Scale =
            (static_cast<signed char>(b[0]) + static_cast<signed char>(b[1]) + static_cast<signed char>(b[2])) / 96.0f;
        return true;
      case 9:
        if (!(b = r.Take(4))) return false;
        m_Scale = GetFloat(b);
        return true;
      case 12:
        if (!(b = r.Take(24))) return false;
        for (int i = 0; i < 3; ++i) m_Position[i] = GetDoubleAsFloat(b + 8 * i);
        return true;
      default: return true;
    }
  });
}

int CEntity::SaveEntityRecords(CKelFile* stream) {
  BYTE b[MAX_FIXED_PAYLOAD];
  int total = WriteRecord(stream, 1, b, static_cast<int>(PutWord(b, m_Type) - b));
  total += WriteRecord(stream, 2, b, static_cast<int>(PutWord(b, m_Tag) - b));
  if (m_Mesh) {
    // A child mesh has no file name of its own; its name finds it again among
    // the children of its loaded model.
    PutName(b, m_Mesh->m_FileName[0] ? m_Mesh->m_FileName : m_Mesh->m_Name);
    PutName(b + MESH_NAME_FIELD, m_Mesh->m_TexturePath);
    total += WriteRecord(stream, 4, b, 2 * MESH_NAME_FIELD);
  }
  total += WriteRecord(stream, 12, b, static_cast<int>(PutVector(b, m_Position) - b));
  total += WriteRecord(stream, 9, b, static_cast<int>(PutFloat(b, m_Scale) - b));
  return total + WriteEndRecord(stream);
}

int CEntity::SaveValues(CKelFile* stream, int withHeader) {
  if (!withHeader) return SaveEntityRecords(stream);
  CSizedBlock block(stream, OBJECT_ENTITY);
  return block.Close(SaveEntityRecords(stream));
}

void CEntity::SetMesh(CMesh* mesh, int, int takeShader) {
  m_Mesh = mesh;
  if (takeShader && mesh) m_Shader = mesh->m_Shader;
  delete[] m_PartShaders;
  m_PartShaders = nullptr;
  m_NumPartShaders = 0;
  if (mesh && mesh->m_FollowingParts > 0) {
    m_PartShaders = new SShader*[mesh->m_FollowingParts];
    m_NumPartShaders = mesh->m_FollowingParts;
    const CMesh* part = mesh->m_NextPart;
    for (int i = 0; i < m_NumPartShaders; ++i) {
      m_PartShaders[i] = part ? part->m_Shader : nullptr;
      if (part) part = part->m_NextPart;
    }
  }
}

void CEntity::ProjectToScreen(CCam* camera) {
  if (!camera) camera = g_CurrentCamera;
  if (!camera) return;
  const float* v = m_ScenePosition;
  const float(*o)[3] = camera->m_Orientation;
  const float x = o[0][0] * v[0] + o[0][1] * v[1] + o[0][2] * v[2] - camera->m_ViewPosition[0];
  const float y = o[1][0] * v[0] + o[1][1] * v[1] + o[1][2] * v[2] - camera->m_ViewPosition[1];
  const float z = o[2][0] * v[0] + o[2][1] * v[1] + o[2][2] * v[2] - camera->m_ViewPosition[2];
  ToScreen(&m_ScreenX, x / z + g_ProjectionCenter.x);
  ToScreen(&m_ScreenY, g_ProjectionCenter.y - y / z);
}

// --- CObject3D ---

CObject3D::CObject3D() { CObject3D::Reset(); }

CObject3D::CObject3D(const float* position) : CObject3D() {
  for (int i = 0; i < 3; ++i) m_Position[i] = position[i];
}

CObject3D::~CObject3D() {
  CObject3D::Release();
  DeleteLightsAndWayPoints();
}

void CObject3D::DeleteChildren() {
  while (m_FirstChild) {
    CObject3D* child = m_FirstChild;
    m_FirstChild = static_cast<CObject3D*>(child->next);
    child->m_Parent = nullptr;  // so its Release leaves our head alone
    delete child;
  }
}

void CObject3D::DeleteLightsAndWayPoints() {
  while (m_Lights) {
    CLight* light = m_Lights;
    m_Lights = light->m_NextLight;
    light->m_Owner = nullptr;
    delete light;
  }
  while (m_WayPoints) {
    CWayPoint* wayPoint = m_WayPoints;
    m_WayPoints = wayPoint->m_Next;
    delete wayPoint;
  }
}

void CObject3D::Release() {
  if (m_Parent && m_Parent->m_FirstChild == this) m_Parent->m_FirstChild = static_cast<CObject3D*>(next);
  DeleteChildren();
  CEntity::Release();
}

int CObject3D::NeedsSorting() {
  if (CEntity::NeedsSorting()) return 1;
  for (CObject3D* child = m_FirstChild; child; child = static_cast<CObject3D*>(child->next))
    if (child->NeedsSorting()) return 1;
  return 0;
}

void CObject3D::Reset() {
  DeleteChildren();
  DeleteLightsAndWayPoints();
  m_Parent = nullptr;
  CEntity::Reset();
  m_Type = OBJECT_3D;
  for (int& a : m_Angles) a = 0;
}

void CObject3D::SetMesh(CMesh* mesh, int rebuildChildren, int takeShader) {
  CEntity::SetMesh(mesh, rebuildChildren, takeShader);
  if (rebuildChildren) {
    DeleteChildren();
    BuildChildren(takeShader);
  }
}

void CObject3D::BuildChildren(int takeShader) {
  if (!m_Mesh) return;
  for (CMesh* mesh = m_Mesh->m_Children; mesh; mesh = static_cast<CMesh*>(mesh->next)) {
    float position[3];
    for (int i = 0; i < 3; ++i) position[i] = mesh->m_Pivot[i] - m_Mesh->m_Pivot[i];
    CObject3D* child = new CObject3D(position);
    if (m_FirstChild) child->AppendTo(m_FirstChild);
    else m_FirstChild = child;
    child->m_Parent = this;
    child->SetMesh(mesh, 1, takeShader);
  }
}

int CObject3D::Update(const float (*parentRotation)[3], const float (*parentInverse)[3], float parentScale, int level) {
  float r[3][3], ri[3][3], m[3][3];
  CMatrix3 rotation;
  rotation.SetRotation(m_Angles[2], m_Angles[1], m_Angles[0]);
  std::memcpy(r, rotation.m, sizeof r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ri[i][j] = r[j][i];
  if (m_Parent && parentInverse) {
    float own[3][3];
    std::memcpy(own, ri, sizeof own);
    Multiply(ri, own, parentInverse);
  }
  const float s = m_Scale;
  for (auto& row : r)
    for (float& e : row) e *= s;
  if (s < 0.0f)
    for (auto& row : ri)
      for (float& e : row) e = -e;
  if (parentRotation) Multiply(m, parentRotation, r);
  else std::memcpy(m, r, sizeof m);
  const float nodeScale = parentScale * s;

  if (m_Mesh) {
    if (level == -1) {
      float d = 0.0f;
      if (g_CurrentCamera) {
        const float dx = m_ScenePosition[0] - g_CurrentCamera->m_Position[0];
        const float dy = m_ScenePosition[1] - g_CurrentCamera->m_Position[1];
        const float dz = m_ScenePosition[2] - g_CurrentCamera->m_Position[2];
        d = std::sqrt(dx * dx + dy * dy + dz * dz);
      }
      level = DetailLevel(m_Mesh, d);
    }
    CMesh* draw = m_Mesh;
    if (level > 0 && m_Mesh->m_MipMeshes && m_Mesh->m_NumMips > 0)
      draw = m_Mesh->m_MipMeshes[(level < m_Mesh->m_NumMips ? level : m_Mesh->m_NumMips) - 1];
    if (draw) {
      // A child keeps the local origin of its own mesh at every level; a root
      // or part uses the one of the level drawn.
      const float* localOrigin = m_Parent ? m_Mesh->m_LocalOrigin : draw->m_LocalOrigin;
      float offset[3], position[3];
      Transform(offset, m, localOrigin);
      for (int i = 0; i < 3; ++i) position[i] = m_ScenePosition[i] + offset[i];
      QueueRenderNode(m_Shader, draw, this, position, nodeScale, m, ri);
      int i = 0;
      for (CMesh* part = draw->m_NextPart; part; part = part->m_NextPart, ++i) {
        Transform(offset, m, part->m_LocalOrigin);
        for (int k = 0; k < 3; ++k) position[k] = m_ScenePosition[k] + offset[k];
        SShader* shader = m_PartShaders && i < m_NumPartShaders ? m_PartShaders[i] : m_Shader;
        QueueRenderNode(shader, part, this, position, nodeScale, m, ri);
      }
    }
  }

  int result = 0;
  for (CObject3D* child = m_FirstChild; child; child = static_cast<CObject3D*>(child->next)) {
    Transform(child->m_ScenePosition, m, child->m_Position);
    for (int i = 0; i < 3; ++i) child->m_ScenePosition[i] += m_ScenePosition[i];
    result |= child->Update(m, ri, nodeScale, level);
  }
  return result;
}

int CObject3D::LoadValues(CKelFile* stream) {
  CEntity::LoadValues(stream);
  return LoadObjectRecords(stream);
}

int CObject3D::LoadObjectRecords(CKelFile* stream) {
  return ReadRecordList(stream, k_ObjectWarning, [this](const SRecord& r) {
    const BYTE* b = nullptr;
    int count = 0;
    switch (r.m_Id) {
      case 5:
        if (!(b = r.Take(16))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 + 4 * i);
        return true;
      case 13:
        if (!(b = r.Take(12))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 * i);
        return true;
      case 7: {
        if (s_ChildDepth >= MAX_CHILD_NESTING) return false;
        CKelFile* s = r.Stream();
        if (!ReadCount(s, &count)) return false;
        ++s_ChildDepth;
        CObject3D* last = m_FirstChild;
        while (last && last->next) last = static_cast<CObject3D*>(last->next);
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
          ok = ItemFits(s);
          if (!ok) break;
          CEntity* made = NewObjectHook(s, nullptr);
          // Only 3D objects can be children; anything else is not chained.
          CObject3D* child = dynamic_cast<CObject3D*>(made);
          if (!child) {
            delete made;
            continue;
          }
          if (last) child->AppendTo(last);
          else m_FirstChild = child;
          child->m_Parent = this;
          last = child;
        }
        --s_ChildDepth;
        return ok;
      }
      case 8: {
        CKelFile* s = r.Stream();
        if (!ReadCount(s, &count)) return false;
        CLight* last = m_Lights;
        while (last && last->m_NextLight) last = last->m_NextLight;
        for (int i = 0; i < count; ++i) {
          if (!ItemFits(s)) return false;
          CLight* light = NewLight(s);
          if (!light) continue;
          light->m_Owner = this;
          if (last) last->m_NextLight = light;
          else m_Lights = light;
          last = light;
        }
        return true;
      }
      case 10: {
        CKelFile* s = r.Stream();
        if (!ReadCount(s, &count)) return false;
        CWayPoint* last = m_WayPoints;
        while (last && last->m_Next) last = last->m_Next;
        for (int i = 0; i < count; ++i) {
          if (!ItemFits(s)) return false;
          CWayPoint* wayPoint = new CWayPoint;
          const int read = wayPoint->LoadValues(s);
          if (last) last->m_Next = wayPoint;
          else m_WayPoints = wayPoint;
          last = wayPoint;
          if (read < 0) return false;
        }
        return true;
      }
      default: return true;
    }
  });
}

int CObject3D::SaveValues(CKelFile* stream, int withHeader) {
  if (withHeader) {
    CSizedBlock block(stream, OBJECT_3D);
    return block.Close(SaveValues(stream, 0));
  }
  int total = SaveEntityRecords(stream);
  BYTE b[12];
  total += WriteRecord(stream, 13, b, static_cast<int>(PutAngles(b, m_Angles) - b));
  if (m_FirstChild) {
    int count = 0, bytes = 2;
    for (CObject3D* c = m_FirstChild; c; c = static_cast<CObject3D*>(c->next)) ++count;
    CSizedBlock record(stream, 7);
    stream->Write(b, static_cast<int>(PutWord(b, static_cast<WORD>(count)) - b));
    for (CObject3D* c = m_FirstChild; c; c = static_cast<CObject3D*>(c->next)) bytes += c->SaveValues(stream, 1);
    total += record.Close(bytes);
  }
  if (m_Lights) {
    int count = 0, bytes = 2;
    for (CLight* l = m_Lights; l; l = l->m_NextLight) ++count;
    CSizedBlock record(stream, 8);
    stream->Write(b, static_cast<int>(PutWord(b, static_cast<WORD>(count)) - b));
    for (CLight* l = m_Lights; l; l = l->m_NextLight) bytes += l->SaveValues(stream);
    total += record.Close(bytes);
  }
  if (m_WayPoints) {
    int count = 0, bytes = 2;
    for (CWayPoint* w = m_WayPoints; w; w = w->m_Next) ++count;
    CSizedBlock record(stream, 10);
    stream->Write(b, static_cast<int>(PutWord(b, static_cast<WORD>(count)) - b));
    for (CWayPoint* w = m_WayPoints; w; w = w->m_Next) bytes += w->SaveValues(stream, 0);
    total += record.Close(bytes);
  }
  total += WriteEndRecord(stream);
  return total;
}

// --- CWayPoint ---

CWayPoint::CWayPoint() { CWayPoint::Reset(); }

void CWayPoint::Reset() {
  m_FirstParameter = 20.0f;
  m_Next = nullptr;
  for (int i = 0; i < 3; ++i) {
    m_Position[i] = 0.0f;
    m_Angles[i] = 0;
  }
  m_SecondParameter = 1.0f;
}

int CWayPoint::LoadValues(CKelFile* stream) {
  return ReadRecordList(stream, k_WayPointWarning, [this](const SRecord& r) {
    const BYTE* b = nullptr;
    switch (r.m_Id) {
      case 5:
        if (!(b = r.Take(16))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 + 4 * i);
        return true;
      case 9:
        if (!(b = r.Take(4))) return false;
        m_SecondParameter = GetFloat(b);
        return true;
      case 11:
        if (!(b = r.Take(4))) return false;
        m_FirstParameter = GetFloat(b);
        return true;
      case 12:
        if (!(b = r.Take(24))) return false;
        for (int i = 0; i < 3; ++i) m_Position[i] = GetDoubleAsFloat(b + 8 * i);
        return true;
      case 13:
        if (!(b = r.Take(12))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 * i);
        return true;
      default: return true;
    }
  });
}

int CWayPoint::SaveValues(CKelFile* stream, int) {
  BYTE b[24];
  int total = WriteRecord(stream, 12, b, static_cast<int>(PutVector(b, m_Position) - b));
  total += WriteRecord(stream, 9, b, static_cast<int>(PutFloat(b, m_SecondParameter) - b));
  total += WriteRecord(stream, 13, b, static_cast<int>(PutAngles(b, m_Angles) - b));
  total += WriteRecord(stream, 11, b, static_cast<int>(PutFloat(b, m_FirstParameter) - b));
  return total + WriteEndRecord(stream);
}

// --- CLight ---

CLight::CLight() {
  Reset();
  ComputeDerived();
}

CLight::~CLight() {
  if (m_Owner)
    for (CLight** link = &m_Owner->m_Lights; *link; link = &(*link)->m_NextLight)
      if (*link == this) {
        *link = m_NextLight;
        break;
      }
  delete[] m_Data;
}

void CLight::Reset() {
  delete[] m_Data;
  m_Data = nullptr;
  m_DataSize = 0;
  m_Flags = 0;
  for (int i = 0; i < 3; ++i) {
    m_Position[i] = m_ObjectPosition[i] = 0.0f;
    m_Angles[i] = 0;
    m_Colour[i] = m_SecondColour[i] = 0.0f;
    m_Extra[i] = 0.0f;
  }
  m_Words[0] = m_Words[1] = 0;
  m_Range = m_FallOffStart = 1.0f;
  m_InnerCosine = m_OuterCosine = 0.0f;
  m_RangeSquared = m_FallOffStartSquared = m_FallOffFactor = m_SpotFactor = 0.0f;
  m_Word = m_ExtraWord = 0;
}

void CLight::ComputeDerived() {
  m_RangeSquared = m_Range * m_Range * k_LightRangeUnitSquared;
  m_FallOffStartSquared = m_FallOffStart * m_FallOffStart * k_LightRangeUnitSquared;
  // Equal values (the reset's) give 0 rather than an infinity; the inputs are
  // compared too, as infinite squares would give a NaN span.
  const float span = m_RangeSquared - m_FallOffStartSquared;
  m_FallOffFactor = m_Range == m_FallOffStart || span == 0.0f ? 0.0f : 1.0f / span;
  const float cone = m_OuterCosine - m_InnerCosine;
  m_SpotFactor = m_OuterCosine == m_InnerCosine || cone == 0.0f ? 0.0f : 1.0f / cone;
}

int CLight::LoadValues(CKelFile* stream) {
  return ReadRecordList(stream, k_LightWarning, [this](const SRecord& r) {
    const BYTE* b = nullptr;
    switch (r.m_Id) {
      case 1:
        if (!(b = r.Take(2))) return false;
        m_Flags = GetWord(b);
        return true;
      case 2:
        if (!(b = r.Take(32))) return false;
        for (int i = 0; i < 3; ++i) {
          m_Position[i] = GetFloat(b + 4 * i);
          m_ObjectPosition[i] = GetFloat(b + 12 + 4 * i);
        }
        m_Words[0] = GetDword(b + 24);
        m_Words[1] = GetDword(b + 28);
        return true;
      case 3:
        if (!(b = r.Take(16))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 + 4 * i);
        return true;
      case 4:
        if (!(b = r.Take(8))) return false;
        m_Range = GetFloat(b);
        m_FallOffStart = GetFloat(b + 4);
        return true;
      case 5:
        if (!(b = r.Take(8))) return false;
        m_InnerCosine = GetFloat(b);
        m_OuterCosine = GetFloat(b + 4);
        return true;
      case 6:
        if (!(b = r.Take(24))) return false;
        for (int i = 0; i < 3; ++i) {
          m_Colour[i] = GetFloat(b + 4 * i);
          m_SecondColour[i] = GetFloat(b + 12 + 4 * i);
        }
        return true;
      case 7:
        if (!(b = r.Take(4))) return false;
        m_Word = GetInt(b);
        return true;
      case 9:
        if (!(b = r.Take(16))) return false;
        for (int i = 0; i < 3; ++i) m_Extra[i] = GetFloat(b + 4 * i);
        m_ExtraWord = GetInt(b + 12);
        return true;
      case 10: {
        // The record already lies within the data, so its size is bounded.
        const DWORD size = r.m_Size;
        BYTE* data = size ? new BYTE[size] : nullptr;
        if (size && !ReadPayload(r.Stream(), data, static_cast<int>(size))) {
          delete[] data;
          return false;
        }
        delete[] m_Data;
        m_Data = data;
        m_DataSize = static_cast<int>(size);
        return true;
      }
      case 11:
        if (!(b = r.Take(24))) return false;
        for (int i = 0; i < 3; ++i) m_Position[i] = GetDoubleAsFloat(b + 8 * i);
        return true;
      case 12:
        if (!(b = r.Take(12))) return false;
        for (int i = 0; i < 3; ++i) m_Angles[i] = GetInt(b + 4 * i);
        return true;
      default: return true;
    }
  });
}

int CLight::SaveValues(CKelFile* stream) {
  CSizedBlock block(stream, LIGHT_TYPE_POINT);
  BYTE b[24];
  BYTE* p;
  int total = WriteRecord(stream, 1, b, static_cast<int>(PutWord(b, static_cast<WORD>(m_Flags)) - b));
  total += WriteRecord(stream, 11, b, static_cast<int>(PutVector(b, m_Position) - b));
  total += WriteRecord(stream, 12, b, static_cast<int>(PutAngles(b, m_Angles) - b));
  p = PutFloat(PutFloat(b, m_Range), m_FallOffStart);
  total += WriteRecord(stream, 4, b, static_cast<int>(p - b));
  p = PutFloat(PutFloat(b, m_InnerCosine), m_OuterCosine);
  total += WriteRecord(stream, 5, b, static_cast<int>(p - b));
  p = b;
  for (float c : m_Colour) p = PutFloat(p, c);
  for (float c : m_SecondColour) p = PutFloat(p, c);
  total += WriteRecord(stream, 6, b, static_cast<int>(p - b));
  total += WriteRecord(stream, 7, b, static_cast<int>(PutInt(b, m_Word) - b));
  p = b;
  for (float f : m_Extra) p = PutFloat(p, f);
  p = PutInt(p, m_ExtraWord);
  total += WriteRecord(stream, 9, b, static_cast<int>(p - b));
  if (m_Data) total += WriteRecord(stream, 10, m_Data, m_DataSize);
  total += WriteEndRecord(stream);
  return block.Close(total);
}

// --- factories ---

namespace {

// Reads the header of the object or light at the stream's position; false
// when it does not fit the data. end gets the block's end.
bool ReadBlockHeader(CKelFile* stream, WORD* type, DWORD* size, __int64* end) {
  const __int64 p = stream->GetPosition();
  BYTE header[RECORD_HEADER_BYTES] = {};
  const bool read =
      p + RECORD_HEADER_BYTES <= DataEnd(stream) && stream->Read(header, RECORD_HEADER_BYTES) == RECORD_HEADER_BYTES;
  *type = GetWord(header);
  *size = GetDword(header + 2);
  *end = p + RECORD_HEADER_BYTES + static_cast<__int64>(*size);
  return read && *end <= DataEnd(stream);
}

}  // namespace

CEntity* NewObject(CKelFile* stream, CEntity* object) {
  WORD type = 0;
  DWORD size = 0;
  __int64 end = 0;
  if (!ReadBlockHeader(stream, &type, &size, &end)) {
    std::printf(type == OBJECT_3D ? k_ObjectWarning : k_EntityWarning, type, static_cast<int>(size));
    stream->Seek(DataEnd(stream), 0);
    return object;
  }
  {
    const CDataEndScope scope(end);
    if (type == OBJECT_ENTITY) {
      if (!object) object = new CEntity;
      object->CEntity::LoadValues(stream);
    } else if (type == OBJECT_3D) {
      if (!object) object = new CObject3D;
      // A given object that is no 3D object reads the entity's records alone.
      if (CObject3D* object3D = dynamic_cast<CObject3D*>(object)) object3D->CObject3D::LoadValues(stream);
      else object->CEntity::LoadValues(stream);
    } else {
      std::printf("Warning: NewObject() => unknown object type (#: %d) !!!\n", type);
    }
  }
  stream->Seek(end, 0);
  return object;
}

CLight* NewLight(CKelFile* stream) {
  WORD type = 0;
  DWORD size = 0;
  __int64 end = 0;
  if (!ReadBlockHeader(stream, &type, &size, &end)) {
    std::printf(k_LightWarning, type, static_cast<int>(size));
    stream->Seek(DataEnd(stream), 0);
    return nullptr;
  }
  CLight* light = nullptr;
  {
    const CDataEndScope scope(end);
    if (type == LIGHT_TYPE_POINT) {
      light = new CLight;
      light->LoadValues(stream);
      light->ComputeDerived();
    } else {
      std::printf("Warning: NewLight() => unknown light type (#: %d) !!!\n", type);
    }
  }
  stream->Seek(end, 0);
  return light;
}
