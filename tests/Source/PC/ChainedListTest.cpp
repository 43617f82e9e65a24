/*
 * Checks a doubly linked list whose nodes carry their own prev and next, through linking,
 * unlinking and deletion. The fixture builds a, b and c on the heap before each test, and each
 * destructor adds its letter to a shared string, so a test can compare both what is still linked
 * and what was deleted, in order. Whatever is reachable from m_Head is deleted at the end, so a
 * test that removes or replaces the head has to update m_Head itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChainedList.h"

namespace {

// A node that records its deletion, as the list's owners' objects do through
// the virtual destructor.
struct CNamedNode : CChainedList {
  CNamedNode(char name, std::string* deleted) : m_Name(name), m_Deleted(deleted) {}
  ~CNamedNode() override { *m_Deleted += m_Name; }
  char m_Name;
  std::string* m_Deleted;
};

// The names from head to tail, checking that every neighbour pair agrees.
std::string Walk(CChainedList* head) {
  std::string names;
  if (head) { EXPECT_EQ(head->prev, nullptr); }
  for (CChainedList* n = head; n; n = n->next) {
    names += static_cast<CNamedNode*>(n)->m_Name;
    if (n->next) { EXPECT_EQ(n->next->prev, n); }
  }
  return names;
}

class ChainedList : public ::testing::Test {
 protected:
  void SetUp() override {
    m_A = new CNamedNode('a', &m_Deleted);
    m_B = new CNamedNode('b', &m_Deleted);
    m_C = new CNamedNode('c', &m_Deleted);
    m_B->AppendTo(m_A);
    m_C->AppendTo(m_A);
    m_Head = m_A;
  }
  void TearDown() override {
    while (m_Head) {
      // The successor is taken before the delete, as the node's own next can't be read afterwards.
      CChainedList* next = m_Head->Unlink();
      delete m_Head;
      m_Head = next;
    }
  }

  std::string m_Deleted;
  CNamedNode* m_A;
  CNamedNode* m_B;
  CNamedNode* m_C;
  CChainedList* m_Head;
};

}  // namespace

TEST_F(ChainedList, AppendGoesToTheTailFromAnyNode) {
  EXPECT_EQ(Walk(m_Head), "abc");
  CNamedNode* d = new CNamedNode('d', &m_Deleted);
  d->AppendTo(m_B);
  EXPECT_EQ(Walk(m_Head), "abcd");
  EXPECT_EQ(d->next, nullptr);
}

TEST_F(ChainedList, DeletingTheHeadHandsBackTheNext) {
  CChainedList* next = m_Head->Unlink();
  EXPECT_EQ(next, m_B);
  EXPECT_EQ(m_A->prev, nullptr);
  EXPECT_EQ(m_A->next, nullptr);
  delete m_A;
  m_Head = next;
  EXPECT_EQ(Walk(m_Head), "bc");
  EXPECT_EQ(m_Deleted, "a");
}

TEST_F(ChainedList, DeletingThroughTheBaseJoinsTheNeighbours) {
  // CNamedNode's destructor leaves the links alone, so joining a to c is the work of the base
  // destructor.
  delete static_cast<CChainedList*>(m_B);
  EXPECT_EQ(Walk(m_Head), "ac");
  delete m_C;
  EXPECT_EQ(Walk(m_Head), "a");
  EXPECT_EQ(m_Deleted, "bc");
}

TEST_F(ChainedList, InsertBeforeTheHeadMakesANewHead) {
  CNamedNode* z = new CNamedNode('z', &m_Deleted);
  z->InsertBefore(m_Head);
  m_Head = z;
  EXPECT_EQ(Walk(m_Head), "zabc");
  CNamedNode* y = new CNamedNode('y', &m_Deleted);
  y->InsertBefore(m_C);
  EXPECT_EQ(Walk(m_Head), "zabyc");
}

TEST_F(ChainedList, LinkingToNothingOrItselfChangesNothing) {
  m_C->AppendTo(m_A);  // already the tail
  m_A->AppendTo(nullptr);
  m_B->InsertBefore(nullptr);
  EXPECT_EQ(Walk(m_Head), "abc");
  EXPECT_EQ(CChainedList().Unlink(), nullptr);
}
