# The whole-program tests' game folder: parts 16001 and 16003 built from the
# sources in part/ with our own tools (the same part under both numbers).
set(PROGRAM_PART ${CMAKE_CURRENT_SOURCE_DIR}/program/part)
set(PROGRAM_GAME ${CMAKE_CURRENT_BINARY_DIR}/program-game)
set(PROGRAM_DLX ${PROGRAM_GAME}/dlx)
set(PROGRAM_INC ${CMAKE_CURRENT_BINARY_DIR}/program-part)
add_custom_command(OUTPUT ${PROGRAM_DLX}/FILE017.DAT ${PROGRAM_INC}/shared.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROGRAM_DLX} ${PROGRAM_INC}
  COMMAND vmdata polygons ${PROGRAM_PART}/shared.txt ${PROGRAM_DLX}/FILE017.DAT --symbols ${PROGRAM_INC}/shared.inc
  DEPENDS vmdata ${PROGRAM_PART}/shared.txt VERBATIM)
add_custom_command(OUTPUT ${PROGRAM_INC}/shapes.inc ${PROGRAM_INC}/part.dat ${PROGRAM_INC}/palettes.dat
                          ${PROGRAM_INC}/shapes.dat
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROGRAM_INC}
  COMMAND vmdata polygons ${PROGRAM_PART}/shapes.txt ${PROGRAM_INC}/shapes.dat --symbols ${PROGRAM_INC}/shapes.inc
  COMMAND vmdata palettes ${PROGRAM_PART}/palettes.txt ${PROGRAM_INC}/palettes.dat
  COMMAND vmasm ${PROGRAM_PART}/part.asm -o ${PROGRAM_INC}/part.dat -I ${PROGRAM_INC}
  DEPENDS vmdata vmasm ${PROGRAM_PART}/shapes.txt ${PROGRAM_PART}/palettes.txt ${PROGRAM_PART}/part.asm
          ${PROGRAM_INC}/shared.inc VERBATIM)
set(PROGRAM_GAME_FILES ${PROGRAM_DLX}/FILE017.DAT)
# Part 16001: files 23 (palettes), 24 (code), 25 (polygons); part 16003: 29, 30, 31.
foreach(first 23 29)
  math(EXPR code "${first} + 1")
  math(EXPR polygons "${first} + 2")
  foreach(pair "${first};palettes.dat" "${code};part.dat" "${polygons};shapes.dat")
    list(GET pair 0 number)
    list(GET pair 1 source)
    add_custom_command(OUTPUT ${PROGRAM_DLX}/FILE0${number}.DAT
      COMMAND ${CMAKE_COMMAND} -E copy ${PROGRAM_INC}/${source} ${PROGRAM_DLX}/FILE0${number}.DAT
      DEPENDS ${PROGRAM_INC}/${source} VERBATIM)
    list(APPEND PROGRAM_GAME_FILES ${PROGRAM_DLX}/FILE0${number}.DAT)
  endforeach()
endforeach()
# The engine's start-up creates the reference vertex shader: the bundled one.
add_custom_command(OUTPUT ${PROGRAM_GAME}/DxShaders/VertexRef02.vso
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROGRAM_GAME}/DxShaders
  COMMAND ${CMAKE_COMMAND} -E copy ${ORVALE_GAME_DIR}/DxShaders/VertexRef02.vso ${PROGRAM_GAME}/DxShaders/
  DEPENDS ${ORVALE_GAME_DIR}/DxShaders/VertexRef02.vso VERBATIM)
list(APPEND PROGRAM_GAME_FILES ${PROGRAM_GAME}/DxShaders/VertexRef02.vso)
add_custom_target(program_game_data DEPENDS ${PROGRAM_GAME_FILES})
add_dependencies(program_game_data shaders)
