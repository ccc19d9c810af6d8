# Build helpers shared by every folder.

set(DV_LIBRARIES "" CACHE INTERNAL "")

# 32-bit executables run natively where the kernel allows it, else under qemu-i386.
function(dv_find_emulator)
    set(probe_src ${CMAKE_BINARY_DIR}/exec32_probe.c)
    file(WRITE ${probe_src} "int main(void) { return 0; }\n")
    try_compile(ok ${CMAKE_BINARY_DIR}/exec32_probe SOURCES ${probe_src}
                COPY_FILE ${CMAKE_BINARY_DIR}/exec32_probe.bin)
    set(emu "")
    if(ok)
        execute_process(COMMAND ${CMAKE_BINARY_DIR}/exec32_probe.bin RESULT_VARIABLE rc
                        OUTPUT_QUIET ERROR_QUIET)
        if(NOT rc EQUAL 0)
            find_program(QEMU_I386 qemu-i386)
            if(NOT QEMU_I386)
                message(FATAL_ERROR "This kernel cannot run 32-bit programs and qemu-i386 is "
                                    "missing: run scripts/setup")
            endif()
            set(emu ${QEMU_I386})
        endif()
    endif()
    set(DV_EMULATOR "${emu}" CACHE INTERNAL "")
    if(emu)
        message(STATUS "32-bit programs run under ${emu}")
    endif()
endfunction()

function(dv_emulated target)
    if(DV_EMULATOR)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${DV_EMULATOR}")
    endif()
endfunction()

# dv_add_library(name RECURSE|FLAT dir... [EXCLUDE file...])
function(dv_add_library name mode)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    set(srcs "")
    foreach(dir ${ARG_UNPARSED_ARGUMENTS})
        if(mode STREQUAL "RECURSE")
            file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
                 ${CMAKE_SOURCE_DIR}/${dir}/*.c)
        else()
            file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
                 ${CMAKE_SOURCE_DIR}/${dir}/*.c)
        endif()
        list(APPEND srcs ${found})
    endforeach()
    foreach(ex ${ARG_EXCLUDE})
        list(FILTER srcs EXCLUDE REGEX "/${ex}$")
    endforeach()
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
        set(DV_LIBRARIES ${DV_LIBRARIES} ${name} CACHE INTERNAL "")
    endif()
endfunction()
