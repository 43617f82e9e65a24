/*
 * Splices nodes into and out of doubly linked lists purely by rewriting neighbouring links, with
 * null marking either end.
 */
#include "ChainedList.h"

CChainedList::~CChainedList() { Unlink(); }

CChainedList* CChainedList::Unlink() {
  CChainedList* oldNext = next;
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  prev = nullptr;
  next = nullptr;
  return oldNext;
}

void CChainedList::AppendTo(CChainedList* node) {
  if (!node) return;
  while (node->next) node = node->next;
  // Linking here would make the node its own neighbour, and the next walk to the end would never
  // finish.
  if (node == this) return;  // already the last node
  node->next = this;
  prev = node;
  next = nullptr;
}

void CChainedList::InsertBefore(CChainedList* node) {
  if (!node || node == this) return;
  prev = node->prev;
  next = node;
  // Null when node was the first; this node then becomes the new first.
  if (prev) prev->next = this;
  node->prev = this;
}
