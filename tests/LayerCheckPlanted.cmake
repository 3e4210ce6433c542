# Plants includes that break the layers into small trees of their own and
# runs the layer check over each: every wrong arrow is refused, naming the
# two sides, and a tree whose arrows all run down passes.
#   cmake -DULVO_LAYER_CHECK=.../cmake/LayerCheck.cmake -DWORK=<folder> -P LayerCheckPlanted.cmake
cmake_minimum_required(VERSION 3.25)

# One tree: pairs of "file|include" (the include empty for a file that
# includes nothing), and the text the check must print, empty for a pass.
function(planted name files expected)
  set(root ${WORK}/${name})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS files)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 included)
    set(text "#pragma once\n")
    if(included)
      string(APPEND text "#include \"${included}\"\n")
    endif()
    file(APPEND ${root}/src/${file} "${text}")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DULVO_SOURCE_DIR=${root}/src -P ${ULVO_LAYER_CHECK}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" " " out "${out}")
  string(REGEX REPLACE " +" " " out "${out}")
  if(expected STREQUAL "")
    if(failed)
      message(SEND_ERROR "${name}: a sound tree was refused: ${out}")
    endif()
  elseif(NOT failed OR NOT out MATCHES "${expected}")
    message(SEND_ERROR "${name}: expected a refusal matching '${expected}', got (${failed}): ${out}")
  endif()
endfunction()

# Arrows down only: the facade over the edit road over files over base, a
# header beside its includer, a feature over another along a named edge.
set(sound
    "core/base/Text.h|"
    "core/files/Write.h|core/base/Text.h"
    "core/pdf/Gate.h|core/files/Write.h"
    "core/text/Chars.h|core/pdf/Gate.h"
    "core/edit/Cut.h|core/text/Chars.h"
    "core/edit/Room.h|Cut.h"
    "core/signing/Sign.h|core/pdf/Gate.h"
    "core/PdfDocument.h|core/edit/Room.h"
    "core/check/Child.h|core/pdf/Gate.h"
    "core/pagecheck/main.cpp|core/check/Child.h"
    "paint/Paint.h|core/PdfDocument.h"
    "signature/Dialog.h|paint/Paint.h")
planted(sound "${sound}" "")
planted(upward "${sound};core/files/Stamp.h|core/edit/Cut.h"
        "core/files/Stamp.h includes \"core/edit/Cut.h\" of src/core/edit: folder 'files' of src/core may not use folder 'edit'")
planted(sideways "${sound};core/signing/Shell.h|core/text/Chars.h"
        "folder 'signing' of src/core may not use folder 'text'")
planted(facade "${sound};core/pdf/Writer.h|core/PdfDocument.h"
        "core/pdf/Writer.h includes \"core/PdfDocument.h\" of src/core itself: folder 'pdf' of src/core may not use folder 'facade'")
planted(beside "${sound};core/base/Pool.h|Text.h;core/base/Lock.h|core/base/Pool.h" "")
planted(relative "${sound};core/base/Pool.h|../edit/Cut.h" "folder 'base' of src/core may not use folder 'edit'")
planted(bare "${sound};core/edit/Odd.h|PdfDocument.h" "folder 'edit' of src/core may not use folder 'facade'")
planted(nowhere "${sound};core/extra/Thing.h|core/base/Text.h" "src/core/extra is in no layer")
planted(library "${sound};core/pdf/Widget.h|paint/Paint.h" "library 'core' may not use library 'paint'")
planted(feature "${sound};paint/Stamp.h|signature/Dialog.h" "library 'paint' may not use library 'signature'")
