# Generated resources, embedded into VEQ2Resources by the top-level CMakeLists.txt.
#
# The built-in impulse response "VEQ2_20171130" is written at build time by veq2_impulsegen.
# juce_add_binary_data wants its inputs to exist when CMake configures, and its embedding step
# depends only on its input list file, so a placeholder is made here when the file is missing,
# and the generating command also refreshes that list file: the embedding then always runs
# after the generator and again whenever the generator's output changes.

add_executable(veq2_impulsegen ${CMAKE_SOURCE_DIR}/scripts/tools/impulsegen/ImpulseGen.cpp)
target_compile_features(veq2_impulsegen PRIVATE cxx_std_17)
# Same bytes from every build kind: no contraction into fused multiply-adds.
target_compile_options(veq2_impulsegen PRIVATE -ffp-contract=off)
target_link_libraries(veq2_impulsegen PRIVATE own_warnings)

set(VEQ2_BUILTIN_IMPULSE ${CMAKE_BINARY_DIR}/generated/resources/VEQ2_20171130.nuv3)
set(VEQ2_RESOURCES_INPUT_LIST
    ${CMAKE_BINARY_DIR}/juce_binarydata_VEQ2Resources/JuceLibraryCode/input_file_list)

if(NOT EXISTS ${VEQ2_BUILTIN_IMPULSE})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/resources)
    file(TOUCH ${VEQ2_BUILTIN_IMPULSE})
endif()

add_custom_command(
    OUTPUT ${VEQ2_BUILTIN_IMPULSE} ${VEQ2_RESOURCES_INPUT_LIST}
    COMMAND veq2_impulsegen ${VEQ2_BUILTIN_IMPULSE}
    COMMAND ${CMAKE_COMMAND} -E touch ${VEQ2_RESOURCES_INPUT_LIST}
    DEPENDS veq2_impulsegen
    COMMENT "Generating the built-in impulse response"
    VERBATIM)

set(VEQ2_GENERATED_RESOURCES ${VEQ2_BUILTIN_IMPULSE} CACHE INTERNAL "")
