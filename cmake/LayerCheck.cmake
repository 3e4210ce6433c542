# The layers of src/, lowest first. A library may include headers of, and
# link, the libraries of lower layers only; within a layer, only the edges
# named below. The folders of src/core follow the same rule among themselves,
# without edges. Configuration stops at the first include or link that breaks
# this. Run as a script (cmake -DULVO_SOURCE_DIR=... -P LayerCheck.cmake) it
# checks the includes alone, so a test can catch an edit made after configure.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(ULVO_LAYERS core ui "view|ocr|paint|scan|xlsx|signature|export" app)
# Feature libraries that use another feature library.
set(ULVO_LAYER_EDGES signature>paint export>view)
# The folders of src/core, lowest first, held to the same rule among
# themselves; "facade" stands for the files directly in src/core (PdfDocument
# and its write-back plan), pagecheck for the page check executable.
set(ULVO_CORE_LAYERS base files pdf "text|pictures|check|signing" edit "facade|pagecheck")

# Numbers the names of the layers given, lowest first, as <prefix><name>;
# names joined by "|" share a layer.
macro(ulvo_rank_layers prefix)
  set(rank 0)
  foreach(layer ${ARGN})
    string(REPLACE "|" ";" members "${layer}")
    foreach(name IN LISTS members)
      set(${prefix}${name} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
endmacro()
ulvo_rank_layers(ULVO_RANK_ ${ULVO_LAYERS})
ulvo_rank_layers(ULVO_CORE_RANK_ ${ULVO_CORE_LAYERS})

# Fails naming `what` when library `user` may not use library `used`.
function(ulvo_layer_require user used what)
  if(user STREQUAL used OR ULVO_RANK_${used} LESS ULVO_RANK_${user} OR "${user}>${used}" IN_LIST ULVO_LAYER_EDGES)
    return()
  endif()
  string(REPLACE ";" " < " order "${ULVO_LAYERS}")
  string(REPLACE ";" ", " edges "${ULVO_LAYER_EDGES}")
  message(FATAL_ERROR "Layer check: ${what}: library '${user}' may not use library '${used}' "
                      "(layers: ${order}; within a layer only ${edges}; see cmake/LayerCheck.cmake)")
endfunction()

# The folder of src/core that holds `file` ("facade" directly in src/core);
# fails for a folder that ULVO_CORE_LAYERS does not place.
function(ulvo_core_folder src file out)
  file(RELATIVE_PATH inside ${src}/core ${file})
  set(folder facade)
  if(inside MATCHES "^([^/]+)/")
    set(folder ${CMAKE_MATCH_1})
  endif()
  if(NOT DEFINED ULVO_CORE_RANK_${folder})
    message(FATAL_ERROR "Layer check: src/core/${folder} is in no layer of ULVO_CORE_LAYERS "
                        "(see cmake/LayerCheck.cmake)")
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Fails naming `what` when folder `user` of src/core may not use folder `used`.
function(ulvo_core_layer_require user used what)
  if(user STREQUAL used OR ULVO_CORE_RANK_${used} LESS ULVO_CORE_RANK_${user})
    return()
  endif()
  string(REPLACE ";" " < " order "${ULVO_CORE_LAYERS}")
  message(FATAL_ERROR "Layer check: ${what}: folder '${user}' of src/core may not use folder '${used}' "
                      "(core folders: ${order}; see cmake/LayerCheck.cmake)")
endfunction()

# Every #include "..." of src/<lib>/ (its subfolders too), resolved to the
# library whose folder holds the header: "lib/Foo.h" directly, "Foo.h" beside
# the including file first, then in whichever library has it at its top.
# Within src/core the header's folder is checked as well.
function(ulvo_check_layer_includes src)
  string(REPLACE "|" ";" libs "${ULVO_LAYERS}")
  foreach(lib IN LISTS libs)
    file(GLOB headers RELATIVE ${src}/${lib} ${src}/${lib}/*.h)
    foreach(header IN LISTS headers)
      set(owner_${header} ${lib})
    endforeach()
  endforeach()
  foreach(lib IN LISTS libs)
    file(GLOB_RECURSE files ${src}/${lib}/*.h ${src}/${lib}/*.cpp)
    foreach(file IN LISTS files)
      get_filename_component(dir ${file} DIRECTORY)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
        set(used "")
        if(name MATCHES "^([^/]+)/(.+)$" AND CMAKE_MATCH_1 IN_LIST libs AND EXISTS ${src}/${name})
          set(used ${CMAKE_MATCH_1})
          set(header ${src}/${name})
        elseif(EXISTS ${dir}/${name})
          set(used ${lib})
          set(header ${dir}/${name})
        elseif(DEFINED owner_${name})
          set(used ${owner_${name}})
          set(header ${src}/${used}/${name})
        endif()
        if(used)
          file(RELATIVE_PATH shown ${src}/.. ${file})
          ulvo_layer_require(${lib} ${used} "${shown} includes \"${name}\" of src/${used}")
          if(lib STREQUAL "core" AND used STREQUAL "core")
            ulvo_core_folder(${src} ${file} user_folder)
            ulvo_core_folder(${src} ${header} used_folder)
            set(where src/core/${used_folder})
            if(used_folder STREQUAL "facade")
              set(where "src/core itself")
            endif()
            ulvo_core_layer_require(${user_folder} ${used_folder} "${shown} includes \"${name}\" of ${where}")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# Every ulvo_<lib> a library's target links.
function(ulvo_check_layer_links)
  string(REPLACE "|" ";" libs "${ULVO_LAYERS}")
  foreach(lib IN LISTS libs)
    if(NOT TARGET ulvo_${lib})
      continue()
    endif()
    get_target_property(linked ulvo_${lib} LINK_LIBRARIES)
    get_target_property(interface ulvo_${lib} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS linked interface)
      if(item MATCHES "^ulvo_(.+)$" AND CMAKE_MATCH_1 IN_LIST libs)
        ulvo_layer_require(${lib} ${CMAKE_MATCH_1} "target ulvo_${lib} links ${item}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  ulvo_check_layer_includes(${ULVO_SOURCE_DIR})
endif()
