# Time per world step of the default arm.
qv_add_bench(physics_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/physics_bench.cpp LIBS qv_sim)
target_compile_definitions(physics_bench PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
