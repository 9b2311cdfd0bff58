# The shared-memory parent of a module slot (server side in zul_mod, client side in zul_ctrl).
add_library(zul_module_parent STATIC ${CMAKE_CURRENT_LIST_DIR}/zul_module_parent.cpp)
target_include_directories(zul_module_parent PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zul_module_parent PUBLIC zul_common tav_shm tav_err)

zul_add_gtest(module_parent_tests LABEL shared
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/test_module_parent.cpp
  LIBS zul_module_parent)
