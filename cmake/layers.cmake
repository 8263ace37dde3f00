# chronode_layer(name glob exclude deps...): a static library of every source
# matching glob (relative to the source root) except the file named by exclude.
# A layer with no sources yet is an interface library, so the tree always configures.
function(chronode_layer name glob exclude)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${glob})
  if(exclude)
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${exclude})
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# add_unit_tests(folder deps...): one GoogleTest binary per tests/<folder>/*_test.cpp,
# registered with CTest under the file's name.
function(add_unit_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    add_test(NAME ${folder}.${base} COMMAND ${target})
    set_tests_properties(${folder}.${base} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CHRONODE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
      TIMEOUT 300)
  endforeach()
endfunction()
