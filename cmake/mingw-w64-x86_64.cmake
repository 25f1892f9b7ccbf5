# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread
# model: std::thread, std::mutex and std::filesystem need it).
#
# The libraries built by scripts/build-windows-deps sit in one folder each under
# VARNICLE_WINDOWS_DEPS (default: build/windows-deps of this tree); every
# finished one becomes a root of the search, so find_package() finds Windows
# builds only, never the Linux ones of the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VARNICLE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VARNICLE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNICLE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNICLE_MINGW_TRIPLET}-windres)
set(CMAKE_AR /usr/bin/${VARNICLE_MINGW_TRIPLET}-ar)
set(CMAKE_RANLIB /usr/bin/${VARNICLE_MINGW_TRIPLET}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNICLE_MINGW_TRIPLET})
if(NOT DEFINED VARNICLE_WINDOWS_DEPS AND DEFINED ENV{VARNICLE_WINDOWS_DEPS})
  set(VARNICLE_WINDOWS_DEPS "$ENV{VARNICLE_WINDOWS_DEPS}")
endif()
if(NOT DEFINED VARNICLE_WINDOWS_DEPS)
  get_filename_component(VARNICLE_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps"
                         ABSOLUTE)
endif()
# try_compile() projects read this file again; they need the same roots.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNICLE_WINDOWS_DEPS)
file(GLOB varnicle_dep_stamps "${VARNICLE_WINDOWS_DEPS}/*/.built")
foreach(stamp IN LISTS varnicle_dep_stamps)
  get_filename_component(prefix "${stamp}" DIRECTORY)
  list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
  if(EXISTS "${prefix}/lib/pkgconfig")
    list(APPEND varnicle_pkg_config_dirs "${prefix}/lib/pkgconfig")
  endif()
endforeach()
# pkg-config looks only at the Windows libraries' .pc files.
if(varnicle_pkg_config_dirs)
  list(JOIN varnicle_pkg_config_dirs ":" varnicle_pkg_config_path)
  set(ENV{PKG_CONFIG_LIBDIR} "${varnicle_pkg_config_path}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} "/nonexistent")
endif()
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and the test discovery run the Windows programs under wine, in the
# tree's own wine prefix and with the DLLs of the dependency cache
# (scripts/wine-run).
get_filename_component(varnicle_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR AND EXISTS "${varnicle_wine_run}")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${varnicle_wine_run}")
endif()
