qv_add_bench(ssgp_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssgp_bench.cpp LIBS qv_ssgp)
