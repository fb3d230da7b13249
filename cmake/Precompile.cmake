# vortaq_precompile()
# The standard library's headers (and the test framework's, for the test
# programs) are precompiled once per build and reused by every library and
# program: parsing them and instantiating their templates was most of a
# small file's compile time under the sanitizers (15-25 % less per file).
# The window toolkit's headers are left out: a header that large cost its
# users more to load than they saved. A precompiled header serves only
# files compiled with its flags, so there is one holder per set of flags:
# the libraries, the libraries on the toolkit, the test programs, the test
# programs on the toolkit. A file whose flags still differ (a define the
# headers read, say) parses the headers itself: the same code, only slower;
# -Winvalid-pch names it. Called once after every folder is added.

set(VORTAQ_PCH_STANDARD
    <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <exception> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view>
    <unordered_map> <utility> <variant> <vector>)

# Sets var to TRUE when target links the toolkit, directly or through the
# libraries it links.
function(_vortaq_links_toolkit target var)
  set(found FALSE)
  set(seen)
  set(pending ${target})
  while(pending AND NOT found)
    list(POP_FRONT pending t)
    # The toolkit's targets are known only in the folders that look it up.
    if(t MATCHES "^Qt6::")
      set(found TRUE)
      break()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    set(links)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface_links)
      if(l AND NOT l MATCHES "NOTFOUND$" AND NOT l MATCHES "^\\$<")
        list(APPEND pending ${l})
      endif()
    endforeach()
  endwhile()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# A holder: an empty source compiled with the flags of what it links.
function(_vortaq_pch_holder name)
  set(source ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Holds the precompiled headers its users share.\n")
  endif()
  add_library(${name} STATIC ${source})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${VORTAQ_PCH_STANDARD})
endfunction()

function(vortaq_precompile)
  if(VORTAQ_FUZZ OR NOT VORTAQ_PCH)
    return()
  endif()
  vortaq_project_folders(dirs)

  # The toolkit's code is position-independent and defines the core and
  # graphics modules (the least every user of it has): its holders take
  # only those, a precompiled header being refused by a file that lacks a
  # define it was made with.
  find_package(Qt6 REQUIRED COMPONENTS Gui)
  _vortaq_pch_holder(vortaq_pch_library)
  _vortaq_pch_holder(vortaq_pch_toolkit Qt6::Gui)
  if(VORTAQ_TESTS)
    _vortaq_pch_holder(vortaq_pch_test vortaq_testing)
    target_precompile_headers(vortaq_pch_test PRIVATE <gtest/gtest.h>)
    _vortaq_pch_holder(vortaq_pch_test_toolkit vortaq_testing Qt6::Gui)
    target_precompile_headers(vortaq_pch_test_toolkit PRIVATE <gtest/gtest.h>)
  endif()

  foreach(dir IN LISTS dirs)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         OR target MATCHES "^vortaq_pch_")
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      if(NOT sources MATCHES "\\.(cpp|cxx|cc)(;|$)")
        continue()
      endif()
      _vortaq_links_toolkit(${target} toolkit)
      # Test code: the test programs and whatever links the test helpers
      # (compiled without optimisation).
      get_target_property(links ${target} LINK_LIBRARIES)
      if(target MATCHES "(_test|_test_support)$" OR "vortaq_testing" IN_LIST links)
        set(holder vortaq_pch_test)
      else()
        set(holder vortaq_pch_library)
      endif()
      if(toolkit)
        string(REPLACE "vortaq_pch_library" "vortaq_pch_toolkit" holder ${holder})
        string(REPLACE "vortaq_pch_test" "vortaq_pch_test_toolkit" holder ${holder})
      endif()
      if(NOT TARGET ${holder})
        continue()
      endif()
      target_precompile_headers(${target} REUSE_FROM ${holder})
      target_compile_options(${target} PRIVATE -Winvalid-pch)
    endforeach()
  endforeach()
endfunction()
