# learn through the Python module against the same through C++: the C++ side
# (lwpr_rows) and the script that times both (python_learn.py).
add_executable(lwpr_rows ${CMAKE_CURRENT_SOURCE_DIR}/lwpr_rows.cpp)
target_link_libraries(lwpr_rows qv_lwpr)
set_target_properties(lwpr_rows PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
