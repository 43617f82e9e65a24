// Interim body: the scene objects' record stream and hierarchy replace this file.
#include "Entity.h"

CEntity* (*NewObjectHook)(CKelFile*, CEntity*) = NewObject;

CEntity::CEntity() { Reset(); }
CEntity::~CEntity() { delete[] m_PartShaders; }
void CEntity::Release() {
  delete[] m_PartShaders;
  m_PartShaders = nullptr;
  m_Shader = nullptr;
}
int CEntity::NeedsSorting() { return 0; }
int CEntity::Update(const float (*)[3], const float (*)[3], float, int) { return 0; }
void CEntity::Reset() {}
int CEntity::LoadValues(CKelFile*) { return -1; }
int CEntity::SaveValues(CKelFile*, int) { return 0; }
int CEntity::SaveEntityRecords(CKelFile*) { return 0; }
void CEntity::SetMesh(CMesh* mesh, int, int) { m_Mesh = mesh; }
void CEntity::ProjectToScreen(CCam*) {}

CObject3D::CObject3D() { m_Type = OBJECT_3D; }
CObject3D::CObject3D(const float* position) : CObject3D() {
  for (int i = 0; i < 3; ++i) m_Position[i] = position[i];
}
CObject3D::~CObject3D() {}
void CObject3D::Release() { CEntity::Release(); }
int CObject3D::NeedsSorting() { return 0; }
int CObject3D::Update(const float (*)[3], const float (*)[3], float, int) { return 0; }
void CObject3D::Reset() {}
int CObject3D::LoadValues(CKelFile*) { return -1; }
int CObject3D::SaveValues(CKelFile*, int) { return 0; }
void CObject3D::SetMesh(CMesh* mesh, int, int) { m_Mesh = mesh; }
void CObject3D::BuildChildren(int) {}
void CObject3D::DeleteChildren() {}
void CObject3D::DeleteLightsAndWayPoints() {}
int CObject3D::LoadObjectRecords(CKelFile*) { return -1; }

CWayPoint::CWayPoint() {}
void CWayPoint::Reset() {}
int CWayPoint::LoadValues(CKelFile*) { return -1; }
int CWayPoint::SaveValues(CKelFile*, int) { return 0; }

CLight::CLight() {}
CLight::~CLight() { delete[] m_Data; }
void CLight::Reset() {}
int CLight::LoadValues(CKelFile*) { return -1; }
int CLight::SaveValues(CKelFile*) { return 0; }
void CLight::ComputeDerived() {}

CEntity* NewObject(CKelFile*, CEntity* object) { return object; }
CLight* NewLight(CKelFile*) { return nullptr; }
