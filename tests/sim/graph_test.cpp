/*
 * Checks the graph container: the order of its node list, the lists of edges at each node, the
 * ids, clearing, and the stops on wrong arguments or failed allocation. Nodes and edges are
 * reached in two ways, by id through the arrays and by links, and the tests compare both. The
 * helpers walk the links and turn them into a vector of ids or a string of payloads.
 */
#include "sim/graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/std/asan_options.h"

namespace {

// A payload that counts its live instances.
struct Counted {
  // The implicit copy constructor does not count, so a graph that copied its payloads would drive
  // this below the true number; the totals hold only if payloads are constructed in place.
  static int live;
  int value = 0;
  Counted() { live++; }
  ~Counted() { live--; }
};
int Counted::live = 0;

// A payload too large to be allocated.
struct Huge {
  // 2^50 bytes, far more than an allocation can get, so creating one node or edge with this
  // payload takes the failure path.
  char bytes[1ull << 50];
};

typedef QV::Graph<int, std::string, QV::GraphStdOptionals> G;

// ids of the nodes in list order, walked forwards; the backward walk must agree.
std::vector<uint32_t> order(const G& g) {
  std::vector<uint32_t> forward, backward;
  for (G::Node* n = g.first; n; n = n->next) forward.push_back(n->id);
  // Inserting at the front turns the backward walk round, so a wrong prev link shows up as a
  // difference between the vectors.
  for (G::Node* n = g.last; n; n = n->prev) backward.insert(backward.begin(), n->id);
  EXPECT_EQ(forward, backward);
  return forward;
}

// payloads of a node's outgoing and incoming edges, oldest first
std::string outgoing(const G::Node* n) {
  std::string s;
  for (G::Edge* e = n->firstOut; e; e = e->nextOut) s += e->payload;
  return s;
}
std::string incoming(const G::Node* n) {
  std::string s;
  for (G::Edge* e = n->firstIn; e; e = e->nextIn) s += e->payload;
  return s;
}

}  // namespace

TEST(Graph, Empty) {
  G g;
  EXPECT_EQ(g.nodeCount, 0u);
  EXPECT_EQ(g.edgeCount, 0u);
  EXPECT_EQ(g.first, nullptr);
  EXPECT_EQ(g.last, nullptr);
  EXPECT_EQ(g.nodes.N(), 0u);
  EXPECT_TRUE(g.nodes.memMove);
  EXPECT_TRUE(g.edges.memMove);
  EXPECT_FALSE(g.isNode(nullptr));
}

TEST(Graph, NodeListOrder) {
  // each case: three nodes appended (ids 0, 1, 2), then new_node(where, before) with where's id (-1: null)
  struct Case {
    // With a node given, before = 1 inserts ahead of it and 0 behind it: {1, 1} gives 0 3 1 2.
    // With null the meaning is relative to the ends: 1 appends, as if before the end, and 0 puts
    // the node first.
    int where, before;
    std::vector<uint32_t> order;
  } cases[] = {
      {-1, 1, {0, 1, 2, 3}}, {-1, 0, {3, 0, 1, 2}}, {1, 1, {0, 3, 1, 2}},
      {1, 0, {0, 1, 3, 2}},  {0, 1, {3, 0, 1, 2}},  {2, 0, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    G g;
    for (int i = 0; i < 3; i++) g.new_node(nullptr, 1);
    G::Node* n = g.new_node(c.where < 0 ? nullptr : g.nodes(c.where), c.before);
    EXPECT_EQ(n->id, 3u);
    EXPECT_EQ(order(g), c.order) << c.where << " " << c.before;
    EXPECT_EQ(g.nodeCount, 4u);
    // The place in the list does not touch the ids: the array stays in creation order.
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(g.nodes(i)->id, i);
  }
  G g;
  g.new_node(nullptr, 0);
  g.new_node(nullptr, 0);
  EXPECT_EQ(order(g), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(g.first->payload, 0);  // payload default-constructed (value-initialized)
}

TEST(Graph, NodePreconditions) {
  G g, other;
  G::Node* n = g.new_node(nullptr, 1);
  G::Node* foreign = other.new_node(nullptr, 1);
  other.new_node(nullptr, 1);
  // Its id is 1 while g holds just id 0, so isNode has to compare the id with the count before it
  // looks into the array.
  G::Node* foreign1 = other.nodes(1);
  EXPECT_TRUE(g.isNode(n));
  EXPECT_FALSE(g.isNode(foreign));   // same id, another graph
  EXPECT_FALSE(g.isNode(foreign1));  // id beyond nodeCount
  EXPECT_DEATH(g.new_node(n, 2), "CHECK failed: Graph::new_node");
  EXPECT_DEATH(g.new_node(n, -1), "CHECK failed: Graph::new_node");
  EXPECT_DEATH(g.new_node(foreign, 1), "CHECK failed: new_node: where is not a node");
  EXPECT_DEATH(g.new_edge(n, foreign), "CHECK failed: new_edge: are not nodes");
  EXPECT_DEATH(g.new_edge(nullptr, n), "CHECK failed: new_edge: are not nodes");
}

TEST(Graph, EdgeLists) {
  G g;
  G::Node* a = g.new_node(nullptr, 1);
  G::Node* b = g.new_node(nullptr, 1);
  // Its id is 2 although it is first in the list. The edge lists below depend on the order of
  // creating edges, not on the order of nodes.
  G::Node* c = g.new_node(a, 1);  // list order c, a, b
  const char* names[] = {"1", "2", "3", "4", "5"};
  G::Node* ends[][2] = {{a, b}, {a, c}, {b, c}, {a, a}, {c, b}};
  for (int i = 0; i < 5; i++) {
    G::Edge* e = g.new_edge(ends[i][0], ends[i][1]);
    e->payload = names[i];
    EXPECT_EQ(e->id, (uint32_t)i);
    EXPECT_EQ(g.edges(i), e);
    EXPECT_EQ(e->from, ends[i][0]);
    EXPECT_EQ(e->to, ends[i][1]);
  }
  EXPECT_EQ(g.edgeCount, 5u);
  // creation order in every list; the loop 4 is in both of a's lists
  EXPECT_EQ(outgoing(a), "124");
  EXPECT_EQ(incoming(a), "4");
  EXPECT_EQ(outgoing(b), "3");
  EXPECT_EQ(incoming(b), "15");
  EXPECT_EQ(outgoing(c), "5");
  EXPECT_EQ(incoming(c), "23");
  EXPECT_EQ(a->outCount, 3u);
  // The loop from a to a counts once as outgoing and once as incoming: 3 out with edges 1, 2 and
  // 4, and 1 in.
  EXPECT_EQ(a->inCount, 1u);
  EXPECT_EQ(b->inCount, 2u);
  // backward links
  EXPECT_EQ(a->lastOut->payload, "4");
  EXPECT_EQ(a->lastOut->prevOut->payload, "2");
  EXPECT_EQ(a->lastOut->prevOut->prevOut->payload, "1");
  EXPECT_EQ(a->firstOut->prevOut, nullptr);
  EXPECT_EQ(b->lastIn->prevIn->payload, "1");
  EXPECT_EQ(b->firstIn->prevIn, nullptr);
}

TEST(Graph, ClearDestroysAndRestartsIds) {
  {
    QV::Graph<Counted, Counted> g;
    // Mixes all four ways to insert, null or the first node with before 0 or 1, so that clear has
    // to work on a list whose order differs from the ids.
    for (int i = 0; i < 100; i++) g.new_node(i % 3 ? g.first : nullptr, i % 2);
    for (int i = 0; i < 50; i++) g.new_edge(g.nodes(i), g.nodes(99 - i));
    // 100 node payloads and 50 edge payloads.
    EXPECT_EQ(Counted::live, 150);
    for (uint32_t i = 0; i < 100; i++) EXPECT_EQ(g.nodes(i)->id, i);
    g.clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(g.nodeCount, 0u);
    EXPECT_EQ(g.edgeCount, 0u);
    EXPECT_EQ(g.first, nullptr);
    EXPECT_EQ(g.last, nullptr);
    EXPECT_EQ(g.nodes.N(), 0u);
    EXPECT_EQ(g.edges.N(), 0u);
    EXPECT_EQ(g.new_node(nullptr, 1)->id, 0u);
    EXPECT_EQ(g.first, g.last);
    // Leaves one node and one edge for the destructor, so the count after the block tests
    // destruction and not the earlier clear.
    g.new_edge(g.first, g.first);
  }
  EXPECT_EQ(Counted::live, 0);  // destruction clears
}

TEST(Graph, AllocationFailureHalts) {
  QV::Graph<Huge, int> nodes;
  EXPECT_DEATH(nodes.new_node(nullptr, 1),
               "HALT:src/sim/graph.h:[0-9]+:\n --- QV::Graph failed node memory allocation "
               "\\(graph size=0bytes\\) --- ");
  typedef QV::Graph<int, Huge> G2;
  G2 edges;
  // Only the edge payload is huge here, so nodes can still be created.
  G2::Node* a = edges.new_node(nullptr, 1);
  edges.new_node(nullptr, 1);
  // The message reports the memory in use before the failed request: two nodes and no edge. In the
  // first case no node existed yet, hence 0.
  const std::string size = std::to_string(2 * sizeof(G2::Node));
  EXPECT_DEATH(edges.new_edge(a, a),
               "--- QV::Graph failed edge memory allocation \\(graph size=" + size + "bytes\\) --- ");
}
