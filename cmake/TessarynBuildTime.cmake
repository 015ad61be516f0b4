# What keeps a cold build short, the one a fresh clone's first start waits for.

# Precompiles nlohmann's JSON header, about two seconds of parsing in each of
# the fifty-odd source files that include it, once for all the static
# libraries under the given folders (the first one found builds it, the others
# reuse it). Left out under a compiler launcher such as ccache, which does not
# cache compiles that use a precompiled header and whose warm cache makes the
# saving moot.
function(tessaryn_precompile_json)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  set(folders ${ARGN})
  set(libraries "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND libraries ${target})
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
  if(NOT libraries)
    return()
  endif()
  list(POP_FRONT libraries owner)
  target_precompile_headers(${owner} PRIVATE <nlohmann/json.hpp>)
  foreach(target IN LISTS libraries)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endforeach()
  # g++ 12 reports a false -Warray-bounds on a std::string copy inlined into
  # this file only when the header comes precompiled.
  if(TARGET tessaryn-engine)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/core/src/engine/document/canvas.cpp
      TARGET_DIRECTORY tessaryn-engine PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
