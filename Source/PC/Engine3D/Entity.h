// Scene objects: a placed mesh (CEntity), a 3D object with a hierarchy of
// children, lights and waypoints (CObject3D), and the tagged record stream they
// are stored in.
//
// Every stored object is a typed, sized block of numbered records (u16 id, u32
// size, payload; id 0xFFFF size 0 ends a list), so a reader skips what it does
// not know. The readers stop at the end of the data: a record or object that
// reaches past the stream's length, or a short read, gives the class's warning
// and -1, so no size from a damaged file ever drives an allocation.
#pragma once

#include <windows.h>

#include "ChainedList.h"

class CMesh;
struct SShader;
class CObject3D;
class CCam;
class CKelFile;
class CLight;
class CWayPoint;

// Object and light types of the stream and of m_Type.
enum : WORD { OBJECT_ENTITY = 1, OBJECT_3D = 6, LIGHT_TYPE_POINT = 1 };
// Light flags.
enum : DWORD { LIGHT_NORMAL_WEIGHTED = 0x10, LIGHT_SPOT = 0x20 };

// Record ids and limits of the stream.
constexpr WORD RECORD_END = 0xFFFF;
constexpr int RECORD_HEADER_BYTES = 6;     // u16 id or type, u32 size
constexpr int WAYPOINT_RECORD_BYTES = 74;  // the four waypoint records and the end record
constexpr int MESH_NAME_FIELD = 32;        // each name of entity record 4
constexpr int MAX_CHILD_NESTING = 32;      // object records 7 within each other
// Light ranges are in units of 819.2 scene units; the square of that unit.
constexpr float k_LightRangeUnitSquared = 671088.64f;

class CEntity : public CChainedList {
 public:
  CEntity();
  ~CEntity() override;

  // Drops the part shaders and the shader.
  virtual void Release();
  // 1 when a node of this object is depth-sorted.
  virtual int NeedsSorting();
  // The scene object's per-camera work: choose a detail level, queue its
  // nodes, update its children. An entity alone queues nothing; returns 0.
  virtual int Update(const float (*parentRotation)[3], const float (*parentInverse)[3], float parentScale, int level);
  virtual void Reset();
  // The bytes of the record list read, or -1 (the class's warning printed).
  virtual int LoadValues(CKelFile* stream);
  // The bytes written (the 6 header bytes included when withHeader is set).
  virtual int SaveValues(CKelFile* stream, int withHeader);
  virtual void SetMesh(CMesh* mesh, int rebuildChildren, int takeShader);
  // Screen coordinates of the scene position through camera (null: the current one).
  virtual void ProjectToScreen(CCam* camera);

  WORD m_Type = OBJECT_ENTITY;
  WORD m_Tag = 0;                 // stored and read back; nothing reads it
  float m_Position[3] = {};       // relative to the parent for a child
  float m_ScenePosition[3] = {};  // a root's copy of its position, a child's from its parent's Update
  int m_ScreenX = 0, m_ScreenY = 0;
  int m_Angles[3] = {};  // 4096ths of a turn; a plain entity does not use them
  float m_Scale = 1.0f;
  CMesh* m_Mesh = nullptr;  // not owned
  SShader* m_Shader = nullptr;
  SShader** m_PartShaders = nullptr;  // one a following part of the mesh, owned
  int m_NumPartShaders = 0;           // the entries of m_PartShaders
  float m_TimeBase = 0.0f;            // the nodes' shader time is the engine clock minus this
  float m_DepthBias = 0.0f;           // added to the depth of depth-sorted nodes
  CObject3D* m_FirstChild = nullptr;
  CObject3D* m_Parent = nullptr;
  DWORD m_Colour = 0xFFFFFFFF;  // the nodes' entity colour

 protected:
  // The entity's records and the end record, without a header.
  int SaveEntityRecords(CKelFile* stream);
};

class CObject3D : public CEntity {
 public:
  CObject3D();
  // A child of BuildChildren, placed at position relative to its parent.
  explicit CObject3D(const float* position);
  // Frees the children, the lights and the waypoints.
  ~CObject3D() override;

  void Release() override;
  int NeedsSorting() override;
  int Update(const float (*parentRotation)[3], const float (*parentInverse)[3], float parentScale, int level) override;
  // Also frees the children, lights and waypoints.
  void Reset() override;
  // The entity's records (their result ignored), then the object's own: the
  // bytes of its own list, or -1.
  int LoadValues(CKelFile* stream) override;
  int SaveValues(CKelFile* stream, int withHeader) override;
  void SetMesh(CMesh* mesh, int rebuildChildren, int takeShader) override;

  // One child object a child mesh of the mesh, each with its own children.
  void BuildChildren(int takeShader);
  // Deletes every child, first to last.
  void DeleteChildren();
  // Deletes the lights and the waypoints (the object owns them).
  void DeleteLightsAndWayPoints();

  CLight* m_Lights = nullptr;        // chained through m_NextLight
  CWayPoint* m_WayPoints = nullptr;  // chained through m_Next

 private:
  // The object's own record list after the entity's.
  int LoadObjectRecords(CKelFile* stream);
};

// Has no virtual destructor; final, so deleting one through its own type is
// always right.
class CWayPoint final {
 public:
  CWayPoint();
  virtual void Reset();
  virtual int LoadValues(CKelFile* stream);
  // Always without a header: 74 bytes.
  virtual int SaveValues(CKelFile* stream, int withHeader);

  float m_FirstParameter = 20.0f;  // stored and read back; nothing reads it
  CWayPoint* m_Next = nullptr;
  float m_Position[3] = {};
  int m_Angles[3] = {};
  float m_SecondParameter = 1.0f;  // stored and read back; nothing reads it
};

class CLight : public CChainedList {
 public:
  CLight();
  // Frees the data block and unlinks the light from its light list.
  ~CLight() override;

  // Every value 0 but range and fall-off start (1.0), the data block freed;
  // the owner and the next light stay, so the owner's list holds.
  void Reset();
  int LoadValues(CKelFile* stream);
  // Always with the header (type 1).
  int SaveValues(CKelFile* stream);
  // The four derived values from range, fall-off start and the cone.
  void ComputeDerived();

  DWORD m_Flags = 0;  // the stream keeps the low 16 bits
  CObject3D* m_Owner = nullptr;
  float m_Position[3] = {};
  float m_ObjectPosition[3] = {};  // written by the software lighting for the instance being lit
  DWORD m_Words[2] = {};           // only record 2 fills them
  int m_Angles[3] = {};
  float m_Range = 1.0f;         // in units of 819.2 scene units
  float m_FallOffStart = 1.0f;  // same unit
  float m_InnerCosine = 0.0f, m_OuterCosine = 0.0f;
  float m_Colour[3] = {};
  float m_SecondColour[3] = {};  // used with LIGHT_NORMAL_WEIGHTED
  BYTE* m_Data = nullptr;        // the payload of record 10, owned
  int m_DataSize = 0;            // its size, written back as read
  // Derived by ComputeDerived.
  float m_RangeSquared = 0.0f;
  float m_FallOffStartSquared = 0.0f;
  float m_FallOffFactor = 0.0f;  // 0 when range and fall-off start agree
  float m_SpotFactor = 0.0f;     // 0 when the cone cosines agree
  CLight* m_NextLight = nullptr;
  int m_Word = 0;  // record 7
  float m_Extra[3] = {};
  int m_ExtraWord = 0;  // with m_Extra, record 9
};

// One object read from stream into object (null: a new one of the stream's
// type); the object, the given object for an unknown type, or null. The
// stream is left after the object as its header declares, within the data.
CEntity* NewObject(CKelFile* stream, CEntity* object);
// One light read from stream, or null.
CLight* NewLight(CKelFile* stream);
// The factory for nested child objects; holds NewObject.
extern CEntity* (*NewObjectHook)(CKelFile* stream, CEntity* object);
