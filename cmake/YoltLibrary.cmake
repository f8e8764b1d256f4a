# yolt_library(<target> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
#
# One static library per folder: public headers in include/, sources in
# src/ (recursively, so platform back ends can sit in their own sub-folder),
# tests in tests/ built into one GoogleTest executable whose cases are each
# registered with CTest.
# Sources are globbed so that adding a file needs no list edit; CONFIGURE_DEPENDS
# makes a new file show up at the next build.
function(yolt_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    message(STATUS "${target}: no sources yet, skipped")
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY YOLT_LIBRARIES ${target})

  if(YOLT_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      add_executable(${target}_tests ${test_sources})
      target_include_directories(${target}_tests PRIVATE
                                 ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                 ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
      # Absolute paths given as values: ccache with a base folder hands the
      # compiler relative ones, so __FILE__ can't locate a source file.
      target_compile_definitions(${target}_tests PRIVATE
                                 YOLT_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                 YOLT_FAKE_PROGRAM_SCRIPT="${PROJECT_SOURCE_DIR}/libs/platform/tests/fakes/fake-program.sh")
      # One CTest test per GoogleTest case, so that a failure names the case;
      # each is prefixed by its library. A hung child or lock must fail the
      # run, not stall CI.
      gtest_discover_tests(${target}_tests
                           TEST_PREFIX "${target}."
                           DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 120 LABELS ${target})
    endif()
  endif()
endfunction()

# yolt_linked_packages(<target> <out-var>)
#
# The packages <target> links, itself or through our own libraries: every
# imported target and plain library name met on the way, sorted. What an
# imported target pulls in after it is its own business and not listed.
function(yolt_linked_packages target out)
  set(seen)
  set(found)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(imported ${link} IMPORTED)
        if(imported)
          list(APPEND found ${link})
        else()
          list(APPEND queue ${link})
        endif()
      else()
        list(APPEND found ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
