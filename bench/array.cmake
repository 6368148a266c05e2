# Time of the weighted squared distance, formed on the fly and through a difference array.
qv_add_bench(array_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/array_bench.cpp LIBS qv_array)
