qv_add_bench(movie_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/movie_bench.cpp LIBS qv_movie)
