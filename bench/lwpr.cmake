qv_add_bench(lwpr_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/lwpr_bench.cpp LIBS qv_lwpr)

# The learning curve of the cross function (a plain program, not a benchmark).
add_executable(lwpr_cross ${CMAKE_CURRENT_SOURCE_DIR}/lwpr_cross.cpp)
target_link_libraries(lwpr_cross qv_lwpr)
set_target_properties(lwpr_cross PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# The scan of a recorded run, side by side with the field-by-field activation.
add_executable(lwpr_replay ${CMAKE_CURRENT_SOURCE_DIR}/lwpr_replay.cpp)
target_link_libraries(lwpr_replay qv_lwpr)
set_target_properties(lwpr_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
