# cJSON, as CJSON::CJSON; sources include it as <cjson/cJSON.h>.
# Sets CJSON_FOUND, CJSON_INCLUDE_DIR and CJSON_LIBRARIES.
include(FindPackageHandleStandardArgs)
find_path(CJSON_INCLUDE_DIR cjson/cJSON.h)
find_library(CJSON_LIBRARY cjson)
find_package_handle_standard_args(CJSON REQUIRED_VARS CJSON_LIBRARY CJSON_INCLUDE_DIR)
if(CJSON_FOUND)
  set(CJSON_LIBRARIES ${CJSON_LIBRARY})
  if(NOT TARGET CJSON::CJSON)
    add_library(CJSON::CJSON UNKNOWN IMPORTED)
    set_target_properties(CJSON::CJSON PROPERTIES IMPORTED_LOCATION "${CJSON_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${CJSON_INCLUDE_DIR}")
  endif()
endif()
mark_as_advanced(CJSON_INCLUDE_DIR CJSON_LIBRARY)
