// Until the matrix helpers are built they leave their output as it is. Its
// owner replaces this file whole.
#include <d3dx8.h>

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float, float, float, float) { return pOut; }
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX*, float*, const D3DXMATRIX*) { return nullptr; }
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX*, const D3DXMATRIX*) { return pOut; }
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3*, const D3DXVECTOR3*, const D3DXVECTOR3*) {
  return pOut;
}
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* pOut, const D3DXPLANE*) { return pOut; }
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3*, const D3DXVECTOR3*) { return pOut; }
