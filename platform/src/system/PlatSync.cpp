/*
 * Each call forwards to the mutex in the section, so a thread may enter again while inside and
 * must leave as many times. InitializeCriticalSection has to come first and DeleteCriticalSection
 * last; a null section is ignored.
 */
#include <windows.h>

#include <mutex>
#include <new>

// A critical section is a std::recursive_mutex built in the caller's storage.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::Opaque), "lock storage too small");
static_assert(alignof(std::recursive_mutex) <= alignof(CRITICAL_SECTION), "lock storage misaligned");

static std::recursive_mutex* Lock(LPCRITICAL_SECTION section) {
  // The mutex was made by placement new over raw storage, hence std::launder.
  return std::launder(reinterpret_cast<std::recursive_mutex*>(section->Opaque));
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section) new (section->Opaque) std::recursive_mutex();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section) Lock(section)->~recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section) Lock(section)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section) Lock(section)->unlock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return section && Lock(section)->try_lock(); }
