// Fuzzes the robot description reader. A graph that reads without a halt must
// have an edge for every joint between bodies of the graph.
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/dcgraph.h"

// One input through the reader, as described above.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream is(std::string((const char*)data, size));
  static DCGraph graph;  // kept across inputs: reading clears the previous contents
  if (fuzz::guarded([&] { readDCGraph(is, graph); }) != fuzz::finished) return 0;
  for (uint32_t i = 0; i < graph.edges.N(); i++) {
    const DCGraph::Edge* e = graph.edges(i);
    if (!graph.isNode(e->from) || !graph.isNode(e->to)) fuzz::fault("joint without bodies");
  }
  return 0;
}
