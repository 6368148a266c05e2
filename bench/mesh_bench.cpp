// Mesh bodies: the world step of the mesh arm (examples/mesh), and the mass
// properties and reading of a closed mesh of many triangles.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "std/check.h"

namespace {

// Standard output sent to /dev/null while it lives (the readers' progress lines).
struct Quiet {
  int saved;
  Quiet() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// One world step of the arm with a mesh forearm and hand (examples/mesh, whose OBJ files
// are named relative to its folder), swinging under sine torques.
void BM_MeshArmWorldStep(benchmark::State& state) {
  std::string folder = std::string(QV_SOURCE_DIR) + "/examples/mesh";
  QV_CHECK(chdir(folder.c_str()) == 0, "could not enter `" << folder << "'");
  std::ifstream is("mesharm");
  QV_CHECK(is.good(), "could not open file `mesharm' for input");
  PhysicsWorld world;
  DCGraph graph;
  readDCGraph(is, graph);
  {
    Quiet quiet;
    buildWorld(graph, world);
  }
  disableMotors(graph);
  QV::Array<double> u(jointDofCount(graph));
  double t = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < u.N(); i++) u(i) = 20 * std::sin(t + i);
    t += 0.01;
    applyJointTorques(graph, u);
    world.step(0.01);
    updateFromEngine(graph);
  }
}
BENCHMARK(BM_MeshArmWorldStep);

// A closed sphere-like mesh of n x 2n quads (4 n^2 triangles) of radius 1.
void sphere(int n, QV::Array<double>& vertices, QV::Array<int>& indices) {
  vertices.resize(3 * (2 * n * (n - 1) + 2));
  uint32_t v = 0;
  auto add = [&](double x, double y, double z) {
    vertices(v++) = x;
    vertices(v++) = y;
    vertices(v++) = z;
  };
  add(0, 0, -1);
  for (int i = 1; i < n; i++)
    for (int j = 0; j < 2 * n; j++) {
      double a = M_PI * i / n - M_PI / 2, b = M_PI * j / n;
      add(std::cos(a) * std::cos(b), std::cos(a) * std::sin(b), std::sin(a));
    }
  add(0, 0, 1);
  int top = 2 * n * (n - 1) + 1;
  auto at = [&](int i, int j) { return i == 0 ? 0 : i == n ? top : 1 + (i - 1) * 2 * n + j % (2 * n); };
  indices.resize(0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < 2 * n; j++) {
      int a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
      if (i > 0) for (int x : {a, b, c}) indices.append(x);
      if (i < n - 1) for (int x : {a, c, d}) indices.append(x);
    }
}

// Mirtich's volume integrals over a closed mesh; the argument is its number of triangles.
void BM_MeshMassProperties(benchmark::State& state) {
  QV::Array<double> vertices;
  QV::Array<int> indices;
  sphere((int)state.range(0), vertices, indices);
  MassProperties props;
  for (auto _ : state) {
    meshMassProperties(vertices, indices, 1000, props);
    benchmark::DoNotOptimize(props);
  }
  state.counters["triangles"] = indices.N() / 3;
  state.counters["volume"] = props.volume;
}
BENCHMARK(BM_MeshMassProperties)->Arg(16)->Arg(128);

// Reading the same mesh from an OBJ file (both passes).
void BM_ReadOBJ(benchmark::State& state) {
  QV::Array<double> vertices;
  QV::Array<int> indices;
  sphere((int)state.range(0), vertices, indices);
  char path[] = "/tmp/qv_mesh_bench_XXXXXX";
  int fd = mkstemp(path);
  QV_CHECK(fd >= 0, "could not create `" << path << "'");
  close(fd);
  {
    std::ofstream os(path);
    for (uint32_t i = 0; i < vertices.N(); i += 3)
      os << "v " << vertices(i) << " " << vertices(i + 1) << " " << vertices(i + 2) << "\n";
    for (uint32_t i = 0; i < indices.N(); i += 3)
      os << "f " << indices(i) + 1 << " " << indices(i + 1) + 1 << " " << indices(i + 2) + 1 << "\n";
  }
  for (auto _ : state) {
    Quiet quiet;
    geo3d::TriMesh mesh;
    mesh.readOBJ(path);
    benchmark::DoNotOptimize(mesh.triangleCount);
  }
  unlink(path);
  state.counters["triangles"] = indices.N() / 3;
}
BENCHMARK(BM_ReadOBJ)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
