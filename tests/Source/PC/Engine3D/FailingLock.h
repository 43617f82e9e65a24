// Runs engine work in a child process whose buffer locks fail from a given
// lock on (the earlier ones pass), with its standard output in a file: the
// work that must end the process at once is seen to do so.
#pragma once

#include <cstdio>
#include <string>

#include <d3d8.h>
#include <d3d8testhooks.h>

#include "ChildProcess.h"

// The child's exit code (255 for the engine's -1); what it printed is in logName.
template <typename Work>
int RunWithFailingLock(const std::string& logName, int passingLocks, Work work) {
  return RunInChild(SChildLimits{}, [&] {
    if (!std::freopen(logName.c_str(), "w", stdout)) return 3;
    PlatD3DTestHooks().m_FailBufferLocks = 1;
    PlatD3DTestHooks().m_PassBufferLocks = passingLocks;
    PlatD3DTestHooks().m_FailResult = D3DERR_INVALIDCALL;
    work();
    return 0;
  });
}
