# Sequential MUMPS (double precision) with its MPI stub, as MUMPS::MUMPS.
# Sets MUMPS_FOUND, MUMPS_INCLUDE_DIR and MUMPS_LIBRARIES (in link order).
include(FindPackageHandleStandardArgs)
find_path(MUMPS_INCLUDE_DIR dmumps_c.h)
find_library(MUMPS_DMUMPS_LIBRARY dmumps_seq)
find_library(MUMPS_COMMON_LIBRARY mumps_common_seq)
find_library(MUMPS_PORD_LIBRARY pord_seq)
find_library(MUMPS_MPISEQ_LIBRARY mpiseq_seq)
find_package_handle_standard_args(MUMPS REQUIRED_VARS MUMPS_DMUMPS_LIBRARY MUMPS_COMMON_LIBRARY
  MUMPS_PORD_LIBRARY MUMPS_MPISEQ_LIBRARY MUMPS_INCLUDE_DIR)
if(MUMPS_FOUND)
  set(MUMPS_LIBRARIES ${MUMPS_DMUMPS_LIBRARY} ${MUMPS_COMMON_LIBRARY} ${MUMPS_PORD_LIBRARY}
    ${MUMPS_MPISEQ_LIBRARY})
  if(NOT TARGET MUMPS::MUMPS)
    # One imported target per library keeps the link order of the stack.
    set(_mumps_parts)
    foreach(_part DMUMPS COMMON PORD MPISEQ)
      add_library(MUMPS::${_part} UNKNOWN IMPORTED)
      set_target_properties(MUMPS::${_part} PROPERTIES IMPORTED_LOCATION "${MUMPS_${_part}_LIBRARY}")
      list(APPEND _mumps_parts MUMPS::${_part})
    endforeach()
    add_library(MUMPS::MUMPS INTERFACE IMPORTED)
    set_target_properties(MUMPS::MUMPS PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${MUMPS_INCLUDE_DIR}"
      INTERFACE_LINK_LIBRARIES "${_mumps_parts}")
    unset(_mumps_parts)
  endif()
endif()
mark_as_advanced(MUMPS_INCLUDE_DIR MUMPS_DMUMPS_LIBRARY MUMPS_COMMON_LIBRARY MUMPS_PORD_LIBRARY
  MUMPS_MPISEQ_LIBRARY)
