// QV::Graph<N, E, O>: a directed graph whose nodes carry N and whose edges carry E.
// Nodes stand in an ordered doubly linked list; each node keeps the lists of its
// incoming and outgoing edges (oldest first); nodes and edges have dense ids that
// index the pointer arrays `nodes` and `edges`. Records never move; the graph is
// only emptied as a whole.
#pragma once

#include <cstdint>
#include <new>

#include "array/array.h"
#include "std/check.h"

namespace QV {

// The options type of the system's graphs; it adds nothing.
struct GraphStdOptionals {};

template <class N, class E, class O = GraphStdOptionals>
class Graph {
 public:
  struct Edge;

  struct Node {
    N payload{};
    Node* next = nullptr;  // neighbours in list order
    Node* prev = nullptr;
    Edge* firstIn = nullptr;  // edges whose target is this node
    Edge* lastIn = nullptr;
    Edge* firstOut = nullptr;  // edges whose source is this node
    Edge* lastOut = nullptr;
    uint32_t inCount = 0, outCount = 0;
    uint32_t id = 0;
  };

  struct Edge {
    E payload{};
    Node* from = nullptr;
    Node* to = nullptr;
    Edge* nextOut = nullptr;  // neighbours in from's outgoing list
    Edge* prevOut = nullptr;
    Edge* nextIn = nullptr;  // neighbours in to's incoming list
    Edge* prevIn = nullptr;
    uint32_t id = 0;
  };

  uint32_t nodeCount = 0;  // also the id of the next node
  uint32_t edgeCount = 0;  // also the id of the next edge
  Node* first = nullptr;
  Node* last = nullptr;
  Array<Node*> nodes;  // nodes(i) has id i
  Array<Edge*> edges;  // edges(i) has id i

  // an empty graph; the pointer arrays are moved as raw bytes
  Graph() {
    nodes.memMove = true;
    edges.memMove = true;
  }
  // deletes every record
  ~Graph() { clear(); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // deletes every node and edge record and empties the graph
  void clear() {
    for (uint32_t i = 0; i < edgeCount; i++) delete edges(i);
    for (uint32_t i = 0; i < nodeCount; i++) delete nodes(i);
    nodeCount = edgeCount = 0;
    first = last = nullptr;
    nodes.resize(0);
    edges.resize(0);
  }

  // true when p is a node of this graph
  bool isNode(const Node* p) const {
    return p && p->id < nodeCount && nodes(p->id) == p;
  }

  // a new node inserted before (before = 1) or after (before = 0) where;
  // where null: appended (before = 1) or put in front (before = 0)
  Node* new_node(Node* where, int before) {
    // insertion point: the new node goes right after p (in front when p is null)
    QV_CHECK(before == 0 || before == 1, "Graph::new_node");
    Node* p;
    if (!where) {
      p = before ? last : nullptr;
    } else {
      QV_CHECK(isNode(where), "new_node: where is not a node");
      p = before ? where->prev : where;
    }

    // allocate the record
    Node* n = new (std::nothrow) Node;
    if (!n)
      QV_HALT("QV::Graph failed node memory allocation (graph size=" << byteSize() << "bytes)");

    // link: prev = p, next = p's old next (or old first)
    n->prev = p;
    n->next = p ? p->next : first;
    if (n->prev) n->prev->next = n; else first = n;
    if (n->next) n->next->prev = n; else last = n;

    // id and index
    n->id = nodeCount++;
    nodes.resizeKeep(nodeCount);
    nodes(n->id) = n;
    return n;
  }

  // a new edge from -> to, appended to from's outgoing and to's incoming list
  Edge* new_edge(Node* from, Node* to) {
    QV_CHECK(isNode(from) && isNode(to), "new_edge: are not nodes");

    // allocate the record
    Edge* e = new (std::nothrow) Edge;
    if (!e)
      QV_HALT("QV::Graph failed edge memory allocation (graph size=" << byteSize() << "bytes)");

    // id and index
    e->id = edgeCount++;
    edges.resizeKeep(edgeCount);
    edges(e->id) = e;

    // append to from's outgoing list
    e->from = from;
    e->to = to;
    e->prevOut = from->lastOut;
    if (from->lastOut) from->lastOut->nextOut = e; else from->firstOut = e;
    from->lastOut = e;
    from->outCount++;

    // append to to's incoming list
    e->prevIn = to->lastIn;
    if (to->lastIn) to->lastIn->nextIn = e; else to->firstIn = e;
    to->lastIn = e;
    to->inCount++;
    return e;
  }

 private:
  // bytes held by the records: nodeCount * sizeof(Node) + edgeCount * sizeof(Edge)
  uint64_t byteSize() const {
    return (uint64_t)nodeCount * sizeof(Node) + (uint64_t)edgeCount * sizeof(Edge);
  }
};

}  // namespace QV
