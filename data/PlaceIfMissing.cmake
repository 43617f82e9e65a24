# cmake -DSOURCE=file -DTARGET=file -P PlaceIfMissing.cmake
# Copies SOURCE to TARGET only when TARGET's folder holds no file of that name,
# in any case ("Orvale.ini" written by the settings program counts too): a
# rebuild never replaces the player's saved settings.
if(NOT SOURCE OR NOT TARGET)
  message(FATAL_ERROR "PlaceIfMissing: SOURCE and TARGET are needed")
endif()
get_filename_component(folder "${TARGET}" DIRECTORY)
get_filename_component(name "${TARGET}" NAME)
string(TOLOWER "${name}" wanted)
file(GLOB present RELATIVE "${folder}" "${folder}/*")
foreach(entry IN LISTS present)
  string(TOLOWER "${entry}" entry)
  if(entry STREQUAL wanted)
    return()
  endif()
endforeach()
file(MAKE_DIRECTORY "${folder}")
file(COPY_FILE "${SOURCE}" "${TARGET}")
