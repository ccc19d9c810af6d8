# Build helpers shared by every folder.

set(DV_LIBRARIES "" CACHE INTERNAL "")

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
