qv_add_bench(pool_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pool_bench.cpp LIBS qv_lwpr)
