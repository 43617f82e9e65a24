# The layers as the sources' includes must keep them:
#   - no file of the engine system layer (Source/PC outside Engine3D/) reaches
#     a header of the 3D engine (Source/PC/Engine3D/) or of the menus
#     (Source/MenuSys/) by a relative path (the include paths of orv_system
#     already hide them, which the probes of this folder show);
#   - nothing outside platform/ includes SDL or meshoptimizer (the platform's own tests in
#     tests/platform/ may), nor ENet (not even those tests: they reach the
#     network through the layer's test hooks);
#   - the framework (Source/GameSys/, Source/Network/) includes of the menus
#     only their manager's MenuSys.h.
# cmake -DROOT=<source tree> -P CheckLayers.cmake reports each breach and fails.
# With -DPROGRAM=<executable> it fails when the program holds a test hook
# (the programs never link orv_platform_testhooks).
# With -DSELFTEST=<folder> it builds a small tree with one breach of each rule
# and one clean tree there, and fails unless exactly the breaches are found.

function(layer_includes file out)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(layer_sources dir out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
    "${dir}/*.c" "${dir}/*.cc" "${dir}/*.cpp" "${dir}/*.h" "${dir}/*.hpp" "${dir}/*.inc")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Whether `path` lies in `folder` (both absolute, normalised).
function(layer_inside path folder out)
  string(LENGTH "${folder}/" n)
  string(SUBSTRING "${path}/" 0 ${n} head)
  if(head STREQUAL "${folder}/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Sets BREACHES in the caller to the list of breaches found under root.
function(layer_check root)
  get_filename_component(root "${root}" ABSOLUTE)
  set(breaches)
  set(engine "${root}/Source/PC/Engine3D")
  set(menus "${root}/Source/MenuSys")

  # The system layer reaches no engine or menu header by a relative path.
  layer_sources("${root}/Source/PC" system_files)
  foreach(file IN LISTS system_files)
    layer_inside("${file}" "${engine}" in_engine)
    if(in_engine)
      continue()
    endif()
    get_filename_component(dir "${file}" DIRECTORY)
    layer_includes("${file}" names)
    foreach(name IN LISTS names)
      get_filename_component(target "${name}" ABSOLUTE BASE_DIR "${dir}")
      layer_inside("${target}" "${engine}" to_engine)
      layer_inside("${target}" "${menus}" to_menus)
      if(to_engine OR to_menus)
        file(RELATIVE_PATH shown "${root}" "${file}")
        list(APPEND breaches "system layer reaches above itself: ${shown} includes ${name}")
      endif()
    endforeach()
  endforeach()

  # SDL and meshoptimizer only inside platform/ and its own tests.
  file(GLOB tops LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY "${root}/${top}" OR top STREQUAL "platform" OR top MATCHES "^build" OR top MATCHES "^\\.")
      continue()
    endif()
    layer_sources("${root}/${top}" files)
    foreach(file IN LISTS files)
      layer_inside("${file}" "${root}/tests/platform" platform_test)
      layer_includes("${file}" names)
      foreach(name IN LISTS names)
        get_filename_component(base "${name}" NAME)
        if(name MATCHES "^enet/" OR base STREQUAL "enet.h")
          file(RELATIVE_PATH shown "${root}" "${file}")
          list(APPEND breaches "ENet outside the platform layer: ${shown} includes ${name}")
        elseif(platform_test)
          continue()
        elseif(base MATCHES "^SDL")
          file(RELATIVE_PATH shown "${root}" "${file}")
          list(APPEND breaches "SDL outside the platform layer: ${shown} includes ${name}")
        elseif(base STREQUAL "meshoptimizer.h")
          file(RELATIVE_PATH shown "${root}" "${file}")
          list(APPEND breaches "meshoptimizer outside the platform layer: ${shown} includes ${name}")
        endif()
      endforeach()
    endforeach()
  endforeach()

  # The framework sees of the menus only MenuSys.h.
  set(menu_headers)
  if(IS_DIRECTORY "${menus}")
    file(GLOB_RECURSE menu_files LIST_DIRECTORIES false "${menus}/*.h" "${menus}/*.hpp" "${menus}/*.inc")
    foreach(file IN LISTS menu_files)
      get_filename_component(base "${file}" NAME)
      list(APPEND menu_headers "${base}")
    endforeach()
  endif()
  foreach(folder GameSys Network)
    layer_sources("${root}/Source/${folder}" files)
    foreach(file IN LISTS files)
      get_filename_component(dir "${file}" DIRECTORY)
      layer_includes("${file}" names)
      foreach(name IN LISTS names)
        get_filename_component(base "${name}" NAME)
        get_filename_component(target "${name}" ABSOLUTE BASE_DIR "${dir}")
        layer_inside("${target}" "${menus}" to_menus)
        list(FIND menu_headers "${base}" menu_header)
        if(NOT base STREQUAL "MenuSys.h" AND (to_menus OR NOT menu_header EQUAL -1))
          file(RELATIVE_PATH shown "${root}" "${file}")
          list(APPEND breaches "framework includes a menu header other than MenuSys.h: ${shown} includes ${name}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(BREACHES "${breaches}" PARENT_SCOPE)
endfunction()

if(SELFTEST)
  # A tree that keeps every rule, then the same with one breach of each.
  set(good "${SELFTEST}/good")
  set(bad "${SELFTEST}/bad")
  file(REMOVE_RECURSE "${SELFTEST}")
  foreach(tree "${good}" "${bad}")
    file(WRITE "${tree}/Source/PC/KelThing.cpp" "#include \"KelThing.h\"\n#include <windows.h>\n")
    file(WRITE "${tree}/Source/PC/Engine3D/Mot3dInit.h" "#include \"../KelThing.h\"\n#include <SDL_not_here.h>\n")
    file(WRITE "${tree}/Source/MenuSys/MenuSys.h" "#pragma once\n")
    file(WRITE "${tree}/Source/MenuSys/MenuPage.h" "#pragma once\n")
    file(WRITE "${tree}/Source/GameSys/GameSys.cpp" "#include \"MenuSys.h\"\n#include \"../MenuSys/MenuSys.h\"\n")
    file(WRITE "${tree}/platform/src/PlatThing.cpp" "#include <SDL.h>\n#include <enet/enet.h>\n")
    file(WRITE "${tree}/tests/platform/PlatThingTest.cpp" "#include <SDL.h>\n")
    file(WRITE "${tree}/build/release/Generated.cpp" "#include <SDL.h>\n")
  endforeach()
  file(REMOVE "${good}/Source/PC/Engine3D/Mot3dInit.h")
  file(WRITE "${good}/Source/PC/Engine3D/Mot3dInit.h" "#include \"../KelThing.h\"\n")
  file(APPEND "${bad}/Source/PC/KelThing.cpp" "#include \"Engine3D/Mot3dInit.h\"\n")
  file(WRITE "${bad}/Source/PC/Sub/KelDeep.h" "  #  include \"../../MenuSys/MenuSys.h\"\n")
  file(WRITE "${bad}/game/Game.cpp" "#include <SDL2/SDL_keyboard.h>\n")
  file(WRITE "${bad}/tests/platform/PlatNetThingTest.cpp" "#include <enet/enet.h>\n")
  file(WRITE "${bad}/Source/Network/NetLink.cpp" "# include <enet/types.h>\n")
  file(WRITE "${bad}/Source/Network/Net.cpp" "#include \"MenuPage.h\"\n")
  file(WRITE "${bad}/Source/GameSys/Controls.h" "#include \"../MenuSys/MenuPage.h\"\n")

  layer_check("${good}")
  if(BREACHES)
    message(FATAL_ERROR "a clean tree reported: ${BREACHES}")
  endif()
  layer_check("${bad}")
  set(expected
    "system layer reaches above itself: Source/PC/KelThing.cpp includes Engine3D/Mot3dInit.h"
    "system layer reaches above itself: Source/PC/Sub/KelDeep.h includes ../../MenuSys/MenuSys.h"
    "SDL outside the platform layer: Source/PC/Engine3D/Mot3dInit.h includes SDL_not_here.h"
    "SDL outside the platform layer: game/Game.cpp includes SDL2/SDL_keyboard.h"
    "ENet outside the platform layer: tests/platform/PlatNetThingTest.cpp includes enet/enet.h"
    "ENet outside the platform layer: Source/Network/NetLink.cpp includes enet/types.h"
    "framework includes a menu header other than MenuSys.h: Source/GameSys/Controls.h includes ../MenuSys/MenuPage.h"
    "framework includes a menu header other than MenuSys.h: Source/Network/Net.cpp includes MenuPage.h")
  list(SORT expected)
  list(SORT BREACHES)
  if(NOT BREACHES STREQUAL expected)
    string(REPLACE ";" "\n  " got "${BREACHES}")
    string(REPLACE ";" "\n  " want "${expected}")
    message(FATAL_ERROR "found:\n  ${got}\nexpected:\n  ${want}")
  endif()
  message(STATUS "layer check: ${SELFTEST}: every breach found, none in the clean tree")
  return()
endif()

if(PROGRAM)
  execute_process(COMMAND nm -C "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "nm could not read ${PROGRAM}")
  endif()
  string(REGEX MATCHALL "[^\n]*(PlatTest|PlatD3DTestHooks|PlatD3DResetTestHooks|PlatD3DLoseDevice|DSound[A-Za-z]*ForTest|DSoundSetManualMixing|DSoundOutputRate)[^\n]*" hooks "${symbols}")
  if(hooks)
    string(REPLACE ";" "\n  " shown "${hooks}")
    message(FATAL_ERROR "${PROGRAM} holds test hooks:\n  ${shown}")
  endif()
  message(STATUS "no test hooks in ${PROGRAM}")
  return()
endif()

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P CheckLayers.cmake")
endif()
layer_check("${ROOT}")
if(BREACHES)
  string(REPLACE ";" "\n  " shown "${BREACHES}")
  message(FATAL_ERROR "layer breaches:\n  ${shown}")
endif()
message(STATUS "layers kept in ${ROOT}")
