# COIN-OR Clp with CoinUtils (the internal simplex engine), and the solver
# interface (Osi, OsiClp) and cut generators (Cgl) that separate a node's
# linear relaxation, found through pkg-config, as Clp::Clp. Sets Clp_FOUND,
# CLP_INCLUDE_DIR and CLP_LIBRARIES.
include(FindPackageHandleStandardArgs)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_CLP QUIET clp coinutils osi osi-clp cgl)
endif()
find_path(CLP_INCLUDE_DIR ClpSimplex.hpp HINTS ${PC_CLP_INCLUDE_DIRS} PATH_SUFFIXES coin)
find_library(CLP_CLP_LIBRARY Clp HINTS ${PC_CLP_LIBRARY_DIRS})
find_library(CLP_COINUTILS_LIBRARY CoinUtils HINTS ${PC_CLP_LIBRARY_DIRS})
find_library(CLP_OSI_LIBRARY Osi HINTS ${PC_CLP_LIBRARY_DIRS})
find_library(CLP_OSICLP_LIBRARY OsiClp HINTS ${PC_CLP_LIBRARY_DIRS})
find_library(CLP_CGL_LIBRARY Cgl HINTS ${PC_CLP_LIBRARY_DIRS})
find_package_handle_standard_args(Clp REQUIRED_VARS CLP_CLP_LIBRARY CLP_COINUTILS_LIBRARY CLP_OSI_LIBRARY
  CLP_OSICLP_LIBRARY CLP_CGL_LIBRARY CLP_INCLUDE_DIR)
if(Clp_FOUND)
  set(CLP_LIBRARIES ${CLP_CGL_LIBRARY} ${CLP_OSICLP_LIBRARY} ${CLP_OSI_LIBRARY} ${CLP_CLP_LIBRARY}
    ${CLP_COINUTILS_LIBRARY})
  if(NOT TARGET Clp::Clp)
    add_library(Clp::Engine UNKNOWN IMPORTED)
    set_target_properties(Clp::Engine PROPERTIES IMPORTED_LOCATION "${CLP_CLP_LIBRARY}")
    add_library(Clp::Cgl UNKNOWN IMPORTED)
    set_target_properties(Clp::Cgl PROPERTIES IMPORTED_LOCATION "${CLP_CGL_LIBRARY}")
    add_library(Clp::OsiClp UNKNOWN IMPORTED)
    set_target_properties(Clp::OsiClp PROPERTIES IMPORTED_LOCATION "${CLP_OSICLP_LIBRARY}")
    add_library(Clp::Osi UNKNOWN IMPORTED)
    set_target_properties(Clp::Osi PROPERTIES IMPORTED_LOCATION "${CLP_OSI_LIBRARY}")
    add_library(Clp::CoinUtils UNKNOWN IMPORTED)
    set_target_properties(Clp::CoinUtils PROPERTIES IMPORTED_LOCATION "${CLP_COINUTILS_LIBRARY}")
    add_library(Clp::Clp INTERFACE IMPORTED)
    set_target_properties(Clp::Clp PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CLP_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES "Clp::Cgl;Clp::OsiClp;Clp::Osi;Clp::Engine;Clp::CoinUtils")
  endif()
endif()
mark_as_advanced(CLP_INCLUDE_DIR CLP_CLP_LIBRARY CLP_COINUTILS_LIBRARY CLP_OSI_LIBRARY CLP_OSICLP_LIBRARY
  CLP_CGL_LIBRARY)
