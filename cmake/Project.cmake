# Shared build settings: warnings, sanitizers, and the helpers each folder
# uses to declare its one library and its tests.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wcast-align -Wnull-dereference -Wformat=2
                    -Wno-missing-field-initializers)

# The toolkit's lower-case keywords (signals, slots, emit) are macros that
# clash with ordinary names; one setting for every file also lets all of
# them share one precompiled toolkit header.
add_compile_definitions(QT_NO_KEYWORDS)

if(VORTAQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VORTAQ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VORTAQ_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  # Coverage feedback for every library; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(VORTAQ_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# vortaq_library(<name> [DEPENDS libs...] [EXCLUDE folders...])
# One static library from every .cpp under the calling folder (its concern
# subfolders included; tests/, fuzz/ and the EXCLUDE folders, which belong
# to another library of the folder, left out); public headers in its
# include/ folder.
function(vortaq_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/(tests|fuzz)/")
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# vortaq_test_code(<target>)
# The tests' own code is a small part of what runs under AddressSanitizer:
# its checks are calls rather than inline code, which compiles in about an
# eighth less time and checks the same.
function(vortaq_test_code target)
  if(VORTAQ_SANITIZE)
    get_target_property(outlined ${target} VORTAQ_OUTLINED_CHECKS)
    if(NOT outlined)
      target_compile_options(${target} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
      set_target_properties(${target} PROPERTIES VORTAQ_OUTLINED_CHECKS ON)
    endif()
  endif()
endfunction()

# vortaq_tests(<library> [SHARDS n] [EXCLUDE folders...] [SEPARATE files...])
# The layer's tests/**/*_test.cpp build as one program, <library without
# its vortaq_ prefix>_test (one program links once: a program per file cost
# most of the build's link time), run as n ctest entries (vortaq_gtest). A file named in
# SEPARATE (relative to tests/) builds as a program of its own, named
# <concern>_<file> for a test in tests/<concern>/, for the runs that take
# one file alone (ThreadSanitizer) or add sources of their own; so do a
# layer's only test file and a file that replaces the allocation functions
# (testing/counting_allocator.h), which would count every test's. The .cpp files of every support/ folder under
# tests/ are linked into each program, and tests/ is on the include path; so
# is the project-wide vortaq_testing (testing/), included as "testing/x.h".
# The EXCLUDE folders of tests/ hold another library's tests.
# The SHARED files (relative to tests/) are suites another program runs too
# against a fixture of its own: they compile once, into the object library
# <library>_shared_suites, which the layer's program links and so may that
# other one. The FIXTURE files (relative to tests/) define the layer's own
# fixture members that those suites' headers declare: they are kept out of
# the support objects, in <library>_test_fixture, which the layer's
# programs link, the other program linking its own definitions instead.
function(vortaq_tests lib)
  if(NOT VORTAQ_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "EXCLUDE;SEPARATE;SHARED;FIXTURE" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/*_test.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "^${root}/${folder}/")
    list(FILTER support EXCLUDE REGEX "^${root}/${folder}/")
  endforeach()
  list(FILTER support INCLUDE REGEX "/support/[^/]*\\.cpp$")
  list(TRANSFORM ARG_SHARED PREPEND ${root}/)
  list(TRANSFORM ARG_FIXTURE PREPEND ${root}/)
  list(REMOVE_ITEM tests ${ARG_SHARED})
  list(REMOVE_ITEM support ${ARG_FIXTURE})
  # The support sources are compiled once and their objects linked into every
  # test program of the layer.
  set(support_target ${lib}_test_support)
  if(support)
    add_library(${support_target} OBJECT ${support})
    set(scope PUBLIC)
  else()
    add_library(${support_target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${support_target} ${scope} ${root})
  target_link_libraries(${support_target} ${scope} ${lib} vortaq_testing GTest::gtest GTest::gmock)
  target_compile_definitions(${support_target} ${scope} TEST_DATA_DIR="${root}/data")
  set(links ${support_target})
  if(ARG_FIXTURE)
    add_library(${lib}_test_fixture OBJECT ${ARG_FIXTURE})
    target_link_libraries(${lib}_test_fixture PUBLIC ${support_target} vortaq_testing)
    list(APPEND links ${lib}_test_fixture)
  endif()
  if(ARG_SHARED)
    # Linking vortaq_testing directly gives it the test programs' precompiled
    # headers (vortaq_precompile).
    add_library(${lib}_shared_suites OBJECT ${ARG_SHARED})
    target_link_libraries(${lib}_shared_suites PUBLIC ${support_target} vortaq_testing)
    vortaq_test_code(${lib}_shared_suites)
  endif()
  list(LENGTH tests count)
  set(together)
  foreach(src IN LISTS tests)
    file(RELATIVE_PATH relsrc ${root} ${src})
    file(STRINGS ${src} replaces REGEX "#include \"testing/counting_allocator.h\"")
    if(count GREATER 1 AND NOT relsrc IN_LIST ARG_SEPARATE AND NOT replaces)
      list(APPEND together ${src})
      continue()
    endif()
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    file(RELATIVE_PATH rel ${root} ${dir})
    if(rel)
      string(REPLACE "/" "_" prefix ${rel})
      set(stem ${prefix}_${stem})
    endif()
    vortaq_test_program(${stem} "${links}" ${src})
  endforeach()
  if(together OR ARG_SHARED)
    string(REGEX REPLACE "^vortaq_" "" layer ${lib})
    vortaq_test_program(${layer}_test "${links}" ${together} SHARDS ${ARG_SHARDS})
    if(ARG_SHARED)
      target_link_libraries(${layer}_test PRIVATE ${lib}_shared_suites)
    endif()
  endif()
endfunction()

function(vortaq_test_program name links)
  cmake_parse_arguments(ARG "" "SHARDS" "" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${links} GTest::gtest_main)
  vortaq_gtest(${name} SHARDS ${ARG_SHARDS})
endfunction()

# vortaq_gtest(<program> [SHARDS n] [NAME name] [FILTER pattern]
#              [ENVIRONMENT vars...])
# The program's cases as n ctest entries, <name>/1 ... <name>/n, each one
# process running every n-th case by gtest's own sharding (n defaults to
# 1, name to the program's). A process per case spent more of the run
# starting sanitized programs and scanning them for leaks than testing.
# Only failing cases are printed; one case runs alone with the program's
# --gtest_filter. FILTER is a gtest filter; windows are offscreen.
function(vortaq_gtest program)
  cmake_parse_arguments(ARG "" "SHARDS;NAME;FILTER" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(NOT ARG_NAME)
    set(ARG_NAME ${program})
  endif()
  vortaq_test_code(${program})
  set(filter)
  if(ARG_FILTER)
    set(filter "--gtest_filter=${ARG_FILTER}")
  endif()
  foreach(shard RANGE 1 ${ARG_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${ARG_NAME}/${shard}
             COMMAND ${program} --gtest_brief=1 --gtest_also_run_disabled_tests ${filter})
    set_tests_properties(${ARG_NAME}/${shard} PROPERTIES ENVIRONMENT
      "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# A faster linker where the machine has one: the sanitized test programs
# are large and the system linker spent minutes on them.
find_program(VORTAQ_MOLD mold)
find_program(VORTAQ_LLD ld.lld)
if(VORTAQ_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(VORTAQ_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# vortaq_project_folders(<var>)
# Every folder of the project, the top one first, into var: a source's and
# a target's properties belong to the folder that added them.
function(vortaq_project_folders var)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    list(APPEND pending ${subs})
  endwhile()
  set(${var} ${dirs} PARENT_SCOPE)
endfunction()

# vortaq_unity_apart(<list file>)
# Unity batches for every target; the files named in the list (one path a line, from the project's root;
# '#' starts a comment) stay out of the unity batches and compile alone:
# their file-local helpers share names with a neighbour's. Called once
# after every folder is added, since a source's properties belong to the
# folder of the target that compiles it.
function(vortaq_unity_apart list)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  # A change to the list configures again, as a change to a CMakeLists does.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(files)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND files ${PROJECT_SOURCE_DIR}/${line})
    endif()
  endforeach()
  vortaq_project_folders(dirs)
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  # The libraries and programs compile in batches too, as they ship.
  # In a batch a file-local overload of one file could silently win a call
  # in the next: scripts/unity-clashes lists the file-local functions that
  # two files of one batch both define.
endfunction()
