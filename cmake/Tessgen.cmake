# tessgen_generate(<result directory> <model file> [OUTPUTS <generated files>...]
#                  [INPUTS <files the model includes>...] [COMMENT <text>])
# Runs tessgen (the target vexa::tessgen: the built one in this tree, the installed one after
# find_package(vexa)) on the model at build time; the six files land in
# <result directory>/<model stem>_DDS, its log in the result directory. Without OUTPUTS the
# outputs are those six: src/<stem>.cpp and src/<stem>_DCPS_Pack.cpp to compile, and
# include/<stem>.h, <stem>_DCPS.h, <stem>_DCPS.hpp and <stem>_DCPS_Pack.h. The command makes its
# own working directory, as no generator but Ninja creates one for it. A target
# tessgen_<result directory> runs the step alone.
function(tessgen_generate out model)
    cmake_parse_arguments(G "" "COMMENT" "OUTPUTS;INPUTS" ${ARGN})
    get_filename_component(file ${model} NAME)
    string(REGEX REPLACE "\\.[^.]*$" "" stem ${file})
    if(NOT G_COMMENT)
        set(G_COMMENT "tessgen ${file}")
    endif()
    if(NOT G_OUTPUTS)
        set(dir ${out}/${stem}_DDS)
        set(G_OUTPUTS ${dir}/src/${stem}.cpp ${dir}/src/${stem}_DCPS_Pack.cpp
            ${dir}/include/${stem}.h ${dir}/include/${stem}_DCPS.h
            ${dir}/include/${stem}_DCPS.hpp ${dir}/include/${stem}_DCPS_Pack.h)
    endif()
    set(run $<TARGET_FILE:vexa::tessgen>)
    if(VEXA_TSAN)
        # Qt's own threads are not instrumented: without the suppressions the instrumented
        # tessgen reports their traffic and fails the build step.
        set(run ${CMAKE_COMMAND} -E env
            "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/tsan.supp" ${run})
    endif()
    add_custom_command(
        OUTPUT ${G_OUTPUTS}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/${stem}_DDS
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${CMAKE_COMMAND} -E chdir ${out} ${run} ${model} ${out}
        DEPENDS vexa::tessgen ${model} ${G_INPUTS}
        COMMENT "${G_COMMENT}"
        VERBATIM)
    # The step alone (this tree's build_steps gathers them).
    file(RELATIVE_PATH where ${CMAKE_BINARY_DIR} ${out})
    string(MAKE_C_IDENTIFIER "tessgen_${where}" step)
    add_custom_target(${step} DEPENDS ${G_OUTPUTS})
    set_property(GLOBAL APPEND PROPERTY VEXA_BUILD_STEPS ${step})
endfunction()
