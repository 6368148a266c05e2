// Bodies made of URDF links: the mass set from the given mass, centre of mass and
// inertia tensor (not derived from geometry), and one engine geometry per collision
// shape, placed relative to the engine body, which stands at the centre of mass.
#include "sim/link_body.h"

#include <vector>

#include "sim/mesh_body.h"
#include "sim/physics_world.h"
#include "std/check.h"

// The engine mesh data of all link meshes built: never released, since the space's
// geometries may refer to it until the very end of the run.
static std::vector<dTriMeshDataID>& linkMeshData = *new std::vector<dTriMeshDataID>;

// The engine geometry of one collision shape, not yet attached.
static dGeomID shapeGeometry(DCShape& s, dSpaceID space) {
  switch (s.kind) {
    case DCShape::sphere: return dCreateSphere(space, s.size[0]);
    case DCShape::cylinder: return dCreateCylinder(space, s.size[0], s.size[1]);
    case DCShape::mesh: {
      if (s.indices.N() == 0) return nullptr;
      dTriMeshDataID data = dGeomTriMeshDataCreate();
      linkMeshData.push_back(data);
      dGeomTriMeshDataBuildDouble(data, s.vertices.elements, 3 * sizeof(double), s.vertices.N() / 3,
                                  s.indices.elements, s.indices.N(), 3 * sizeof(int));
      dGeomTriMeshDataPreprocess(data);
      dGeomID g = dCreateTriMesh(space, data, nullptr, nullptr, nullptr);
      dGeomTriMeshClearTCCache(g);
      return g;
    }
    default: return dCreateBox(space, s.size[0], s.size[1], s.size[2]);
  }
}

// Builds the mass and the geometries of a body with given mass properties:
//   mass    := (m, I about the centre c), the engine body at c (body frame translated by c);
//   shape k := geometry at offset (origin_k.pos - c, origin_k.rot) from the engine body.
void buildLinkBody(DCBody& body, dMass& mass, dSpaceID space) {
  // step 1: the mass about the centre of mass, as given
  const double(&J)[3][3] = body.inertia;
  dMassSetParameters(&mass, body.mass, 0, 0, 0, J[0][0], J[1][1], J[2][2], J[0][1], J[0][2], J[1][2]);
  QV_CHECK(dMassCheck(&mass), "body `" << body.name << "': its mass and inertia are not those of a body");
  dBodySetMass(body.engineBody, &mass);

  // step 2: the engine body to the centre of mass (toEngineFrame reads mesh.centerOfMass)
  body.mesh.centerOfMass = body.centerOfMass;
  bodyToEngine(body);

  // step 3: the collision shapes, offset from the centre of mass
  const geo3d::Vector& c = body.centerOfMass;
  for (DCShape& s : body.collisions) {
    dGeomID g = shapeGeometry(s, space);
    if (!g) continue;
    dGeomSetBody(g, body.engineBody);
    dQuaternion q = {s.origin.rot.w, s.origin.rot.x, s.origin.rot.y, s.origin.rot.z};
    dGeomSetOffsetPosition(g, s.origin.pos.x - c.x, s.origin.pos.y - c.y, s.origin.pos.z - c.z);
    dGeomSetOffsetQuaternion(g, q);
  }
}
