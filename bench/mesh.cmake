# Mesh bodies: world step of the mesh arm, mass properties and reading of a large mesh.
qv_add_bench(mesh_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/mesh_bench.cpp LIBS qv_sim)
target_compile_definitions(mesh_bench PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
