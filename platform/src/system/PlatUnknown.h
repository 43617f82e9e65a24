// The one reference-counted COM base of the layer's objects (display, input,
// sound, music graph, diagnostics). An object that implements several
// interfaces lists them all: one count serves them, IUnknown answers as the
// first, and each interface with an identifier (PlatInterfaceId) answers as
// itself. The count is atomic, since the audio thread holds sound objects too.
// The last Release calls LastReleased, which deletes the object unless the
// class says otherwise.
#pragma once

#include <atomic>

#include <unknwn.h>

// The identifier QueryInterface answers to for an interface; null for one
// without (it then answers to IUnknown only). Specialised beside the classes.
template <class Interface>
inline const GUID* const PlatInterfaceId = nullptr;

template <class First, class... Others>
class CPlatUnknown : public First, public Others... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = static_cast<First*>(this);
    } else if (!Answer<First>(iid, object)) {
      const bool found = (Answer<Others>(iid, object) || ...);
      if (!found) return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++m_Refs; }
  ULONG Release() override {
    const ULONG left = --m_Refs;
    if (left == 0) LastReleased();
    return left;
  }

 protected:
  explicit CPlatUnknown(ULONG refs = 1) : m_Refs(refs) {}
  ~CPlatUnknown() override = default;
  virtual void LastReleased() { delete this; }
  ULONG RefCount() const { return m_Refs; }

 private:
  template <class Interface>
  bool Answer(REFIID iid, void** object) {
    const GUID* id = PlatInterfaceId<Interface>;
    if (!id || !(iid == *id)) return false;
    *object = static_cast<Interface*>(this);
    return true;
  }

  std::atomic<ULONG> m_Refs;
};
