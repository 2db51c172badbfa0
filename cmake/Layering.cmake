# Each library sees only its own folder and the folders of the libraries it links.
#
# Sources include project headers by folder ("metering/classic/PPM.h"). Instead of putting the
# repository root on the include path, which would let any library reach any folder, every library
# gets an include root of its own in the build tree that holds one link: <root>/<folder> -> the
# source folder. A library's include roots travel with target_link_libraries, so a header of a
# library that is not linked cannot be found, and an include against the layering fails to build.
# tools/check-includes.sh checks the same rules on the text, including for header-only use.
function(qv_include_root target folder)
    set(root "${PROJECT_BINARY_DIR}/include-roots/${folder}")
    file(MAKE_DIRECTORY "${root}")
    if(NOT EXISTS "${root}/${folder}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC "${root}")
endfunction()
