# Helpers that keep each folder's CMakeLists.txt to a few lines.
# Sources are globbed recursively per library folder: its sub-folders are rooms of the one library, so adding a
# file (in any room) needs no edit here.

# mz_add_subdirectories()
# Adds every sub-folder of the calling folder that has a CMakeLists.txt, in name order.
function(mz_add_subdirectories)
    file(GLOB _children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
    list(SORT _children)
    foreach(_child ${_children})
        get_filename_component(_dir ${_child} DIRECTORY)
        add_subdirectory(${_dir})
    endforeach()
endfunction()

# mz_glob_sources(<out-var> [EXCLUDE <files...>])
# Every .cpp/.h under the calling folder, sub-folders included.
function(mz_glob_sources out)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(_file ${ARG_EXCLUDE})
        list(REMOVE_ITEM _sources ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
    endforeach()
    set(${out} ${_sources} PARENT_SCOPE)
endfunction()

# mz_glob_qml(<out-var>)
# Every .qml under the calling folder, relative to it. A file in a sub-folder keeps the module's root as its place
# in the resources (qrc:/<module path>/<Name>.qml): the module's files then see each other without imports, as they
# do in Qt 6.4 only when they share one resource folder, and URLs of screens do not depend on the room.
function(mz_glob_qml out)
    file(GLOB_RECURSE _qml RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    # Every file lands at the module's root, so two files of one name in different rooms would take one place.
    set(_seen)
    set(_seen_files)
    foreach(_file ${_qml})
        get_filename_component(_name ${_file} NAME)
        list(FIND _seen ${_name} _index)
        if(NOT _index EQUAL -1)
            list(GET _seen_files ${_index} _first)
            message(FATAL_ERROR "Two QML files of one module are named ${_name}: ${_first} and ${_file} (in "
                                "${CMAKE_CURRENT_SOURCE_DIR}); files of one module take one place in its resources, "
                                "so their names must differ")
        endif()
        list(APPEND _seen ${_name})
        list(APPEND _seen_files ${_file})
    endforeach()
    foreach(_file ${_qml})
        get_filename_component(_name ${_file} NAME)
        if(NOT _name STREQUAL _file)
            set_source_files_properties(${_file} PROPERTIES QT_RESOURCE_ALIAS ${_name})
        endif()
        # Without the cache the engine compiles the file when it first loads it, at a small cost to each run.
        if(NOT MZ_QML_CACHEGEN)
            set_source_files_properties(${_file} PROPERTIES QT_QML_SKIP_CACHEGEN TRUE)
        endif()
    endforeach()
    set(${out} ${_qml} PARENT_SCOPE)
endfunction()

# mz_add_library(<target> [DEPS <targets...>])
# A static library made of every .cpp/.h in the calling folder and its sub-folders.
function(mz_add_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    mz_glob_sources(_sources)
    add_library(${target} STATIC ${_sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    mz_use_pch(${target})
endfunction()

# mz_add_qml_library(<target> URI <uri> [IMPORTS <uris...>] [DEPS <targets...>] [EXCLUDE <files...>])
# A static library that is also the QML module <uri> (with its static plugin <target>plugin), made of every
# .cpp/.h/.qml in the calling folder and its sub-folders.
function(mz_add_qml_library target)
    cmake_parse_arguments(ARG "" "URI" "IMPORTS;DEPS;EXCLUDE" ${ARGN})
    mz_glob_sources(_sources EXCLUDE ${ARG_EXCLUDE})
    mz_glob_qml(_qml)
    string(REPLACE "." "/" _path ${ARG_URI})
    qt_add_library(${target} STATIC)
    set(_qml_args)
    if(_qml)
        set(_qml_args QML_FILES ${_qml})
    endif()
    set(_import_args)
    if(ARG_IMPORTS)
        set(_import_args IMPORTS ${ARG_IMPORTS})
    endif()
    qt_add_qml_module(${target}
        URI ${ARG_URI}
        VERSION 1.0
        OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/qml/${_path}
        ${_qml_args}
        SOURCES ${_sources}
        ${_import_args}
    )
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    # The generated QML type registrations include each registered header by its bare name.
    set(_rooms)
    foreach(_file ${_sources})
        get_filename_component(_dir ${_file} DIRECTORY)
        list(APPEND _rooms ${_dir})
    endforeach()
    list(REMOVE_DUPLICATES _rooms)
    target_include_directories(${target} PRIVATE ${_rooms})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    mz_use_pch(${target})
endfunction()

# One precompiled header for every target: built once by mz_pch and reused (REUSE_FROM) by the others, so its cost
# is paid once rather than per target. g++ takes it when the flags that shape it match; the sanitizer and warning
# options are global, and every target links Qt6::Core (position-independent code) like mz_pch. A target whose flags
# no longer match gets "-Winvalid-pch" warnings and falls back to reading Pch.h as text.
if(MZ_USE_PCH AND NOT TARGET mz_pch)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/MzPch.cpp CONTENT "// Owns the shared precompiled header.\n")
    add_library(mz_pch STATIC ${PROJECT_BINARY_DIR}/generated/MzPch.cpp)
    target_link_libraries(mz_pch PRIVATE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
    target_precompile_headers(mz_pch PRIVATE ${PROJECT_SOURCE_DIR}/src/core/Pch.h)
endif()

# mz_use_pch(<target>)
# The shared precompiled header and unity batches (MZ_UNITY_BATCH files compiled as one unit) for a target. Files of
# one target share a unit in any grouping, so file-local helpers of one target need distinct names (or a named detail
# namespace), and no file may leave a using-directive or macro behind that another file of the target trips over.
function(mz_use_pch target)
    if(MZ_UNITY_BATCH GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MZ_UNITY_BATCH})
    endif()
    if(NOT MZ_USE_PCH OR target STREQUAL "mz_pch")
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM mz_pch)
endfunction()

# mz_add_test(<area> [DEPS <targets...>] [DIRS <subdirs...>])
# One Qt Test executable per area, built from every .cpp/.h of the calling folder and its sub-folders; each .cpp
# holds one QObject test class and registers it with MZ_TEST(Class). The executable runs them all; CTest labels it
# with the area. DIRS is kept for callers that still name their sub-folders; they are globbed anyway.
# SHARDS n runs the executable as n CTest entries, each with every n-th of its test classes (MZ_TEST_SHARD=k/n),
# so that a large area runs in parallel. The limits (20 minutes an area, 30 a shard, whose classes drive the app
# against the stand-in in real time between clock steps) keep to hangs: a sanitized shard has taken 10 minutes on
# a machine loaded three times over.
# The sanitizers' options of every test entry, so that a plain `ctest -R <entry>` runs as scripts/test does. The leak
# checker's scan of dynamically loaded modules' thread storage reads a stale slot now and then at exit ("Tracer
# caught signal 11", addr 0x8858) in about one run in eight of the heavier entries; without the __tls_get_addr hook
# it crashed in none of 25 such runs, and the suite reports no new leak.
set(MZ_SANITIZER_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:strict_init_order=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")

function(mz_add_test area)
    cmake_parse_arguments(ARG "" "SHARDS" "DEPS;DIRS" ${ARGN})
    mz_glob_sources(_sources)
    set(target tst_${area})
    add_executable(${target} ${_sources} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE Qt6::Test mz_test_support ${ARG_DEPS})
    mz_use_pch(${target})
    # Qt Test's own watchdog ends a test function after 5 minutes, which a table of the integration tests can spend on
    # a loaded 2-core machine: it keeps to hangs, at 15, inside the entry's own limit, so that a hang ends with its stack.
    set(_env "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;MZ_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output"
        "QTEST_FUNCTION_TIMEOUT=900000")
    if(MZ_SANITIZE)
        list(APPEND _env ${MZ_SANITIZER_TEST_ENV})
    endif()
    if(ARG_SHARDS)
        math(EXPR _last "${ARG_SHARDS} - 1")
        foreach(_shard RANGE ${_last})
            math(EXPR _number "${_shard} + 1")
            add_test(NAME ${area}-${_number} COMMAND ${target})
            set_tests_properties(${area}-${_number} PROPERTIES LABELS "${area}" TIMEOUT 1800
                ENVIRONMENT "${_env};MZ_TEST_SHARD=${_shard}/${ARG_SHARDS}")
        endforeach()
    else()
        add_test(NAME ${area} COMMAND ${target})
        set_tests_properties(${area} PROPERTIES LABELS "${area}" TIMEOUT 1200 ENVIRONMENT "${_env}")
    endif()
endfunction()
