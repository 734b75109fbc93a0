# Helpers that keep each folder's CMakeLists.txt to a few lines.
# Sources are globbed per folder so that adding a file needs no edit here.

# mz_add_library(<target> [DEPS <targets...>] [PCH])
# A static library made of every .cpp/.h in the calling folder.
function(mz_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    mz_use_pch(${target})
endfunction()

function(mz_use_pch target)
    if(MZ_USE_PCH)
        target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/core/Pch.h)
    endif()
endfunction()

# mz_add_test(<area> [DEPS <targets...>] [DIRS <subdirs...>])
# One Qt Test executable per area, built from tests/<area>/*.cpp; each .cpp holds one QObject test class
# and registers it with MZ_TEST(Class). The executable runs them all; CTest labels it with the area.
function(mz_add_test area)
    cmake_parse_arguments(ARG "" "" "DEPS;DIRS" ${ARGN})
    set(_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(d ${ARG_DIRS})
        list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.h)
    endforeach()
    file(GLOB _sources CONFIGURE_DEPENDS ${_globs})
    set(target tst_${area})
    add_executable(${target} ${_sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE Qt6::Test mz_test_support ${ARG_DEPS})
    mz_use_pch(${target})
    add_test(NAME ${area} COMMAND ${target})
    set_tests_properties(${area} PROPERTIES LABELS "${area}" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;MZ_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output")
endfunction()
