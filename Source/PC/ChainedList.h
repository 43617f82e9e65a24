// The intrusive list node under nearly every engine object (devices, Paks, ini
// sections and entries, meshes, cameras, fonts, menu nodes). A list has no
// head object and no count: each owner keeps its own head pointer and moves it
// itself when it removes the head node. Linked neighbours A and B always agree:
// A->next is B exactly when B->prev is A.
#pragma once

class CChainedList {
 public:
  CChainedList() = default;
  // Unlinks the node, so deleting any node through its base removes it from
  // its list first.
  virtual ~CChainedList();

  CChainedList(const CChainedList&) = delete;
  CChainedList& operator=(const CChainedList&) = delete;

  // Joins the neighbours, clears both links and returns the old next, with
  // which an owner advances its head pointer while deleting a whole list.
  CChainedList* Unlink();

  // The linking operations expect this node to be in no list.

  // Links this node after the last node of the list that node belongs to; the
  // owner's head pointer does not change. A null node leaves this one alone.
  void AppendTo(CChainedList* node);

  // Links this node directly before node (a null node leaves this one alone);
  // to add at the head: n->InsertBefore(head); head = n.
  void InsertBefore(CChainedList* node);

  CChainedList* prev = nullptr;
  CChainedList* next = nullptr;
};
