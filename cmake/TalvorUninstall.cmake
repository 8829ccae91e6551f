# cmake -DMANIFEST=<build>/install_manifest.txt -DPLACE=<build>/install_place.cmake
#       -DDATA_FOLDER=<share/talvor> -DLIBRARY_FOLDER=<lib/talvor> -P TalvorUninstall.cmake
# Removes every file the last install listed in its manifest, from where that install put it:
# the manifest names the files below the prefix alone, and PLACE, written by the install, the
# stage (DESTDIR) and the prefix it ran with. Then the folders of our own (DATA_FOLDER and
# LIBRARY_FOLDER, relative to the prefix) and their subfolders that are left empty. The user's
# data is not in the manifest and stays.
#
# Included by the install itself, last, with RECORD_PLACE set (and PLACE, PREFIX: the prefix it
# runs with), it writes PLACE.
if(RECORD_PLACE)
  # A relative DESTDIR is the install's own working folder's; an empty one is none.
  set(stage "")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    get_filename_component(stage "$ENV{DESTDIR}" ABSOLUTE)
  endif()
  get_filename_component(prefix "${PREFIX}" ABSOLUTE)
  file(WRITE "${PLACE}" "set(INSTALLED_STAGE [==[${stage}]==])\n"
                        "set(INSTALLED_PREFIX [==[${prefix}]==])\n")
  return()
endif()

if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No install manifest at '${MANIFEST}': nothing was installed from this build tree")
endif()
if(NOT EXISTS "${PLACE}")
  message(FATAL_ERROR "This build tree's install did not record where it went (an older build made "
    "it): install again as before (the same DESTDIR), then uninstall")
endif()
include("${PLACE}")
# A stage named to the uninstall must be the one installed into; with none named, the files
# are removed from that one.
set(asked "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  get_filename_component(asked "$ENV{DESTDIR}" ABSOLUTE)
endif()
if(NOT asked STREQUAL "" AND NOT asked STREQUAL INSTALLED_STAGE)
  if(INSTALLED_STAGE STREQUAL "")
    message(FATAL_ERROR "This build tree installed into ${INSTALLED_PREFIX} itself, not into "
      "the stage ${asked}: run the uninstall without DESTDIR")
  endif()
  message(FATAL_ERROR "This build tree installed into the stage ${INSTALLED_STAGE}, not "
    "${asked}: run the uninstall with DESTDIR=${INSTALLED_STAGE}, or without DESTDIR")
endif()
if(NOT INSTALLED_STAGE STREQUAL "")
  message(STATUS "Removing what was installed into the stage ${INSTALLED_STAGE}")
endif()

file(STRINGS "${MANIFEST}" files)
set(OUR_FOLDERS "${INSTALLED_STAGE}${INSTALLED_PREFIX}/${DATA_FOLDER}"
                "${INSTALLED_STAGE}${INSTALLED_PREFIX}/${LIBRARY_FOLDER}")
set(folders)
foreach(file IN LISTS files)
  set(file "${INSTALLED_STAGE}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed ${file}")
  else()
    message(STATUS "Already gone: ${file}")
  endif()
  foreach(ours IN LISTS OUR_FOLDERS)
    get_filename_component(dir "${file}" DIRECTORY)
    string(FIND "${dir}/" "${ours}/" at)
    while(at EQUAL 0)
      list(APPEND folders "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
      string(FIND "${dir}/" "${ours}/" at)
    endwhile()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first, so that a folder is looked at after its subfolders went.
list(SORT folders ORDER DESCENDING)
foreach(dir IN LISTS folders)
  file(GLOB left "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT left)
    # Empty, so removing it recursively removes only the folder.
    file(REMOVE_RECURSE "${dir}")
    message(STATUS "Removed ${dir}/")
  endif()
endforeach()
