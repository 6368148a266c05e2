// Mesh bodies: the mass and the engine triangle mesh of a body shaped by an OBJ file,
// and the drawing model read from the same file (drawn by the drawing library).
//
// The engine body stands at the centre of mass c of the mesh (body coordinates): the
// mass is set about its centre and the collision geometry is offset by -c, so the
// shape stays where the file puts it; the body frame keeps the file's origin.

#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "src/glm/glm.h"
#include "std/check.h"

// Reads the drawing model of the mesh from path once, wound counter-clockwise seen from
// outside whatever the file's winding (so that its normals point outward and the mesh is
// lit), then its normals. The mass properties use the body's own copy of the triangles.
void attachDrawModel(geo3d::TriMesh& mesh, const char* path) {
  if (!mesh.drawModel) {
    mesh.drawModel.reset(glmReadOBJ(path));
    windOutward(mesh.drawModel.get());
  }
  computeFacetNormals(mesh.drawModel.get());
  glmVertexNormals(mesh.drawModel.get(), 90.0f);
}

// The engine mesh data of all mesh bodies built: never released, since the space's
// geometries may refer to it until the very end of the run.
static std::vector<dTriMeshDataID>& meshData = *new std::vector<dTriMeshDataID>;

// true when every number of the mass properties is finite
static bool isFinite(const MassProperties& p) {
  bool finite = std::isfinite(p.mass) && std::isfinite(p.center.x) && std::isfinite(p.center.y) &&
                std::isfinite(p.center.z);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) finite = finite && std::isfinite(p.inertia[i][j]);
  return finite;
}

// Builds the mass and the engine triangle mesh of a body of shape kind 3.
void buildMeshBody(DCBody& body, dMass& mass, dSpaceID space, double density) {
  geo3d::TriMesh& mesh = body.mesh;

  // step 1: the mesh, its drawing model and its normals
  std::string file = findAttributeText(body, "f");
  mesh.readOBJ(file.c_str());
  attachDrawModel(mesh, file.c_str());
  mesh.computeTriangleNormals();

  // step 2: mass properties the description may give
  const QV::Array<double>* I = findAttribute(body, "I", 9);
  const QV::Array<double>* w = findAttribute(body, "w", 1);
  const QV::Array<double>* X = findAttribute(body, "X", 3);

  // step 3: engine data, vertices in body coordinates (scaled by the frame's scale k), triangles 0-based
  std::printf("numTri = %d    numVert = %d\n", mesh.triangleCount, mesh.vertexCount);
  QV_CHECK(mesh.triangleCount > 0, "mesh body `" << body.name << "': `" << file << "' has no faces");
  const double k = body.frame.scale;
  body.meshVertices.resize(3 * mesh.vertexCount);
  for (int i = 1; i <= mesh.vertexCount; i++) {
    const geo3d::Vector& v = mesh.vertices(i);
    body.meshVertices(3 * (i - 1)) = k * v.x;
    body.meshVertices(3 * (i - 1) + 1) = k * v.y;
    body.meshVertices(3 * (i - 1) + 2) = k * v.z;
  }
  body.meshIndices.resize(3 * mesh.triangleCount);
  for (int t = 1; t <= mesh.triangleCount; t++)
    for (int j = 0; j < 3; j++) body.meshIndices(3 * (t - 1) + j) = mesh.triangles(t).vertexIndex[j] - 1;

  // step 4: the mass, given or computed; c := centre of mass in body coordinates
  MassProperties props;
  if (I && w && X) {
    props.mass = (*w)(0);
    props.center.set(k * (*X)(0), k * (*X)(1), k * (*X)(2));
    for (int i = 0; i < 9; i++) props.inertia[i / 3][i % 3] = (*I)(i);
  } else {
    meshMassProperties(body.meshVertices, body.meshIndices, density, props);
    printMassProperties(props);
  }
  const geo3d::Vector c = props.center;
  const double(&J)[3][3] = props.inertia;
  dMassSetParameters(&mass, props.mass, 0, 0, 0, J[0][0], J[1][1], J[2][2], J[0][1], J[0][2], J[1][2]);
  QV_CHECK(isFinite(props) && dMassCheck(&mass),
           "mesh body `" << body.name << "': the mass " << props.mass << " and inertia from `" << file
                         << "' are not those of a solid (is the mesh closed?)");
  dBodySetMass(body.engineBody, &mass);
  mesh.centerOfMass = (1 / k) * c;

  // step 5: the engine triangle mesh, offset by -c from the engine body; its data lives to the end of the run
  dTriMeshDataID data = dGeomTriMeshDataCreate();
  meshData.push_back(data);
  dGeomTriMeshDataBuildDouble(data, body.meshVertices.elements, 3 * sizeof(double), mesh.vertexCount,
                              body.meshIndices.elements, 3 * mesh.triangleCount, 3 * sizeof(int));
  dGeomTriMeshDataPreprocess(data);
  dGeomID geom = dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
  dGeomTriMeshClearTCCache(geom);
  dGeomSetBody(geom, body.engineBody);
  if (c.isZero()) return;
  dGeomSetOffsetPosition(geom, -c.x, -c.y, -c.z);

  // step 6: the engine body to the centre of mass
  bodyToEngine(body);
}

// The engine body's frame for the body frame f: f moved to the centre of mass.
geo3d::Frame toEngineFrame(const DCBody& body, const geo3d::Frame& f) {
  const geo3d::Vector& c = body.mesh.centerOfMass;
  geo3d::Frame e = f;
  e.translate(c.x, c.y, c.z);
  return e;
}

// The body frame for the engine body's frame e: e moved back from the centre of mass.
geo3d::Frame fromEngineFrame(const DCBody& body, const geo3d::Frame& e) {
  const geo3d::Vector& c = body.mesh.centerOfMass;
  geo3d::Frame f = e;
  f.translate(-c.x, -c.y, -c.z);
  return f;
}
