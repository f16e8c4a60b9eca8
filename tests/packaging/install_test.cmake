# Installs ulmora into a prefix under the build tree, moves the prefix (the
# package must not depend on where it was installed), then builds and runs
# examples/hs71.c four ways: find_package with the shared and the static
# library, and pkg-config with each. Each run must reach the published
# optimum of HS71.
#
# Inputs (-D): BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR C_COMPILER
# CXX_COMPILER PKG_CONFIG LIBDIR.

cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The program prints "return code 0, objective 17.0140173"; the value is
# compared to 1e-6, in units of the last printed digit.
function(check_hs71 what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: exit code ${rc}\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "return code 0, objective ([0-9]+)\\.([0-9][0-9][0-9][0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "${what}: no optimal objective in its output\n${out}\n${err}")
  endif()
  math(EXPR diff "${CMAKE_MATCH_1}${CMAKE_MATCH_2} - 170140173")
  if(diff GREATER 10 OR diff LESS -10)
    message(FATAL_ERROR "${what}: objective ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}, want 17.0140173")
  endif()
  message(STATUS "${what}: objective ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
endfunction()

set(example "${SOURCE_DIR}/examples/hs71.c")
file(REMOVE_RECURSE "${WORK_DIR}")
run("install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/installed")
file(RENAME "${WORK_DIR}/installed" "${WORK_DIR}/moved")
set(prefix "${WORK_DIR}/moved")
set(libdir "${prefix}/${LIBDIR}")
foreach(f include/ulmora.h ${LIBDIR}/libulmora.a ${LIBDIR}/pkgconfig/ulmora.pc
    ${LIBDIR}/cmake/ulmora/ulmoraConfig.cmake)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "install left out ${f}")
  endif()
endforeach()

# find_package, shared: a C-only project that cannot find OpenMP, BLAS or
# LAPACK still links, since the shared library carries its dependencies.
run("configure (shared)" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/packaging/consumer"
  -B "${WORK_DIR}/cmake-shared" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DPROGRAM_SOURCE=${example}"
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DCMAKE_DISABLE_FIND_PACKAGE_BLAS=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_LAPACK=ON)
run("build (shared)" "${CMAKE_COMMAND}" --build "${WORK_DIR}/cmake-shared")
check_hs71("find_package, shared" "${WORK_DIR}/cmake-shared/program")

run("configure (static)" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/packaging/consumer"
  -B "${WORK_DIR}/cmake-static" -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DPROGRAM_SOURCE=${example}" -DLINK_STATIC=ON)
run("build (static)" "${CMAKE_COMMAND}" --build "${WORK_DIR}/cmake-static")
check_hs71("find_package, static" "${WORK_DIR}/cmake-static/program")

# pkg-config: only the moved prefix's ulmora.pc is seen.
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig")
run("pkg-config --variable=prefix" "${PKG_CONFIG}" --variable=prefix ulmora)
string(STRIP "${run_output}" pc_prefix)
get_filename_component(pc_prefix "${pc_prefix}" REALPATH)
get_filename_component(real_prefix "${prefix}" REALPATH)
if(NOT pc_prefix STREQUAL real_prefix)
  message(FATAL_ERROR "ulmora.pc names prefix ${pc_prefix}, the package is at ${real_prefix}")
endif()
run("pkg-config --cflags" "${PKG_CONFIG}" --cflags ulmora)
separate_arguments(cflags UNIX_COMMAND "${run_output}")
run("pkg-config --libs" "${PKG_CONFIG}" --libs ulmora)
separate_arguments(libs UNIX_COMMAND "${run_output}")
run("compile (pkg-config, shared)" "${C_COMPILER}" ${cflags} "${example}" -o "${WORK_DIR}/pc-shared" ${libs})
set(ENV{LD_LIBRARY_PATH} "${libdir}")
check_hs71("pkg-config, shared" "${WORK_DIR}/pc-shared")
unset(ENV{LD_LIBRARY_PATH})

# Static: the archive itself in place of -lulmora, then Libs.private must
# name everything else the C linker needs.
run("pkg-config --static --libs" "${PKG_CONFIG}" --static --libs ulmora)
separate_arguments(libs UNIX_COMMAND "${run_output}")
list(TRANSFORM libs REPLACE "^-lulmora$" "${libdir}/libulmora.a")
run("compile (pkg-config, static)" "${C_COMPILER}" ${cflags} "${example}" -o "${WORK_DIR}/pc-static" ${libs})
check_hs71("pkg-config, static" "${WORK_DIR}/pc-static")
