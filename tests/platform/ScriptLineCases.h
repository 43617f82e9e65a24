// A table of input-script lines, each with the events it loads as (none for a
// line that is skipped), checked one by one; the script of the environment is
// loaded again after, so these lines reach no later test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <plattest.h>

struct SScriptLineCase {
  const char* m_Text;
  int m_Events;
};

template <size_t N>
void ExpectScriptLineEvents(const SScriptLineCase (&cases)[N]) {
  for (const SScriptLineCase& c : cases)
    EXPECT_EQ(PlatTestLoadScriptText(c.m_Text, std::strlen(c.m_Text)), c.m_Events) << c.m_Text;
  PlatTestReloadScript();
}
