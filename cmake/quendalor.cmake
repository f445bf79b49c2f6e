# Helpers shared by the subsystem and test folders.

# Every subsystem that has been added, in order, for the program's link.
add_library(quendalor_all INTERFACE)

# quendalor_subsystem(<name> [DEPENDS <subsystems>...] [LIBS <other libraries>...])
# Builds src/<name>/*.cpp, *.c and *.S into the static library q_<name>.
function(quendalor_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER srcs EXCLUDE REGEX "main_entry\\.cpp$")
  if(srcs)
    add_library(q_${name} STATIC ${srcs})
    target_link_libraries(q_${name} PUBLIC quendalor_flags quendalor_tcl ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
    foreach(dep ${ARG_DEPENDS})
      target_link_libraries(q_${name} PUBLIC q_${dep})
    endforeach()
    if(ARG_LIBS)
      target_link_libraries(q_${name} PUBLIC ${ARG_LIBS})
    endif()
  else()
    add_library(q_${name} INTERFACE)
    target_link_libraries(q_${name} INTERFACE quendalor_flags quendalor_tcl)
  endif()
  target_link_libraries(quendalor_all INTERFACE q_${name})
endfunction()

# quendalor_gtest(<name> SOURCES <files>... LIBS <subsystems>...)
# A GoogleTest executable registered with CTest as one test that runs all its
# cases in one process: start-up (sanitizer runtime, static tables) costs more
# than most cases, so a process per case would multiply the suite's time.
function(quendalor_gtest name)
  cmake_parse_arguments(ARG "SHUFFLE" "SHARDS" "SOURCES;LIBS" ${ARGN})
  # A listed source that does not exist is an error: a test left out of the
  # build would pass unnoticed.
  set(srcs "")
  foreach(src ${ARG_SOURCES})
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(EXISTS ${path})
      list(APPEND srcs ${src})
    else()
      message(SEND_ERROR "${name}: missing test source ${src}")
    endif()
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE quendalor_flags GTest::gtest GTest::gtest_main quendalor_test_support)
  foreach(lib ${ARG_LIBS})
    target_link_libraries(${name} PRIVATE q_${lib})
  endforeach()
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(${name} PRIVATE
    QUENDALOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUENDALOR_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # SHUFFLE: the tests run in another order at each run, so that a test that
  # depends on what an earlier one left shows; the full output names the
  # order and its seed, which --gtest_random_seed repeats.
  set(order --gtest_brief=1)
  if(ARG_SHUFFLE)
    set(order --gtest_shuffle)
  endif()
  # A long binary runs as several ctest entries, each taking every Nth test,
  # so that a parallel ctest spreads it over the cores.
  if(ARG_SHARDS AND ARG_SHARDS GREATER 1)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      add_test(NAME ${name}.${n}of${ARG_SHARDS} COMMAND ${name} ${order})
      set_tests_properties(${name}.${n}of${ARG_SHARDS} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}" COST 1000)
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} ${order})
  endif()
endfunction()

# quendalor_link_whole(<target>): links every object of every subsystem
# library into a target, as one group, so the linker resolves the calls that
# subsystems make to each other in any order (the program, and tests that need
# the whole simulator). The table of every instruction routine comes with
# wiring/.
function(quendalor_link_whole target)
  set(files "")
  foreach(sub ${QUENDALOR_SUBSYSTEMS})
    get_target_property(kind q_${sub} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND files $<TARGET_FILE:q_${sub}>)
      add_dependencies(${target} q_${sub})
    endif()
  endforeach()
  # The program takes libbz2's, Tcl's and zlib's archives where it has them
  # (see CMakeLists.txt).
  set(bzip2 BZip2::BZip2)
  set(tcl quendalor_tcl)
  set(zlib ZLIB::ZLIB)
  if(target STREQUAL "quendalor")
    if(QUENDALOR_BZIP2_ARCHIVE)
      set(bzip2 ${QUENDALOR_BZIP2_ARCHIVE})
    endif()
    if(QUENDALOR_TCL_ARCHIVE AND QUENDALOR_ZLIB_ARCHIVE)
      set(tcl quendalor_tcl_headers ${QUENDALOR_TCL_ARCHIVE} m)
      set(zlib ${QUENDALOR_ZLIB_ARCHIVE})
    endif()
  endif()
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive -Wl,--start-group ${files}
    -Wl,--end-group -Wl,--no-whole-archive
    quendalor_flags ${tcl} ${zlib} ${bzip2} Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

# Guest programs are built with Debian's cross compilers and, where it helps,
# also run under qemu-user. guest_tools(be|le) sets `cc`, `cxx` and `qemu` in
# the caller to that byte order's C and C++ compilers and qemu-user (each
# NOTFOUND where this machine lacks it).
find_program(PPC64_GCC powerpc64-linux-gnu-gcc)
find_program(PPC64LE_GCC powerpc64le-linux-gnu-gcc)
find_program(PPC64_GXX powerpc64-linux-gnu-g++)
find_program(PPC64LE_GXX powerpc64le-linux-gnu-g++)
find_program(QEMU_PPC64 qemu-ppc64)
find_program(QEMU_PPC64LE qemu-ppc64le)
function(guest_tools variant)
  if(variant STREQUAL "be")
    set(cc ${PPC64_GCC} PARENT_SCOPE)
    set(cxx ${PPC64_GXX} PARENT_SCOPE)
    set(qemu ${QEMU_PPC64} PARENT_SCOPE)
  else()
    set(cc ${PPC64LE_GCC} PARENT_SCOPE)
    set(cxx ${PPC64LE_GXX} PARENT_SCOPE)
    set(qemu ${QEMU_PPC64LE} PARENT_SCOPE)
  endif()
endfunction()
