# Finds the Debian-packaged numerical libraries and exposes them as imported targets:
#   Orv::SuperLU, Orv::ARPACK, Orv::BLAS (single-threaded OpenBLAS), Orv::TNT, Orv::JAMA.
# A missing one stops the configure step with the Debian package that provides it.
# Include directories of imported targets are SYSTEM, so warnings speak only of our code;
# headers are included with their folder (<superlu/slu_ddefs.h>, <arpack/arpack.h>,
# <tnt/tnt.h>, <jama/jama_eig.h>).

function(orv_require_header var header package)
  find_path(${var} NAMES ${header} PATHS /usr/include /usr/local/include)
  if(NOT ${var})
    message(FATAL_ERROR "Header ${header} not found: install the Debian package ${package} (apt-get install ${package})")
  endif()
endfunction()

function(orv_require_library var names package)
  find_library(${var} NAMES ${names})
  if(NOT ${var})
    message(FATAL_ERROR "Library ${names} not found: install the Debian package ${package} (apt-get install ${package})")
  endif()
endfunction()

orv_require_header(ORV_SUPERLU_INCLUDE superlu/slu_ddefs.h libsuperlu-dev)
orv_require_library(ORV_SUPERLU_LIB superlu libsuperlu-dev)
orv_require_header(ORV_ARPACK_INCLUDE arpack/arpack.h libarpack2-dev)
orv_require_library(ORV_ARPACK_LIB arpack libarpack2-dev)
orv_require_header(ORV_TNT_INCLUDE tnt/tnt.h libtnt-dev)
orv_require_header(ORV_JAMA_INCLUDE jama/jama_eig.h libjama-dev)

# The programs start no threads, so the serial OpenBLAS build provides BLAS and LAPACK. Both
# are found through their pkg-config files, which Debian points at the BLAS and LAPACK chosen
# on the system (the serial OpenBLAS when libopenblas-serial-dev is installed alone).
find_package(PkgConfig)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package pkgconf (apt-get install pkgconf)")
endif()
pkg_check_modules(ORV_OPENBLAS QUIET IMPORTED_TARGET openblas)
if(NOT ORV_OPENBLAS_FOUND)
  message(FATAL_ERROR "OpenBLAS not found (pkg-config openblas): install the Debian package libopenblas-serial-dev (apt-get install libopenblas-serial-dev)")
endif()
pkg_check_modules(ORV_LAPACK QUIET IMPORTED_TARGET lapack)
if(NOT ORV_LAPACK_FOUND)
  message(FATAL_ERROR "LAPACK not found (pkg-config lapack): install the Debian package liblapack-dev (apt-get install liblapack-dev)")
endif()

add_library(Orv::BLAS INTERFACE IMPORTED)
set_target_properties(Orv::BLAS PROPERTIES INTERFACE_LINK_LIBRARIES "PkgConfig::ORV_LAPACK;PkgConfig::ORV_OPENBLAS;m")

add_library(Orv::SuperLU INTERFACE IMPORTED)
set_target_properties(Orv::SuperLU PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ORV_SUPERLU_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${ORV_SUPERLU_LIB};Orv::BLAS")

add_library(Orv::ARPACK INTERFACE IMPORTED)
set_target_properties(Orv::ARPACK PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ORV_ARPACK_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "${ORV_ARPACK_LIB};Orv::BLAS")

add_library(Orv::TNT INTERFACE IMPORTED)
set_target_properties(Orv::TNT PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ORV_TNT_INCLUDE}")

add_library(Orv::JAMA INTERFACE IMPORTED)
set_target_properties(Orv::JAMA PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ORV_JAMA_INCLUDE}"
  INTERFACE_LINK_LIBRARIES "Orv::TNT")

find_package(GTest)
