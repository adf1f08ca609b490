# The plug-in wrappers compile from a patched copy of the framework's juce_audio_plugin_client
# module: the module is copied into the build folder and every *.patch in processor/juce-patches
# is applied to the copy in name order (patch -p1 from the module's folder). A changed or added
# patch re-runs the configuration; files the patches leave equal keep their time stamps.

set(VEQ2_JUCE_PATCH_DIR ${CMAKE_CURRENT_LIST_DIR}/juce-patches CACHE PATH
    "Folder of the patches applied to the framework's plug-in wrappers")
file(GLOB VEQ2_JUCE_PATCHES CONFIGURE_DEPENDS ${VEQ2_JUCE_PATCH_DIR}/*.patch)
list(SORT VEQ2_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEQ2_JUCE_PATCHES})

find_program(VEQ2_PATCH_PROGRAM patch REQUIRED)

set(veq2_module juce_audio_plugin_client)
set(veq2_original ${JUCE_MODULES_DIR}/${veq2_module})
set(veq2_work ${CMAKE_BINARY_DIR}/juce-patching)
set(veq2_patched ${CMAKE_BINARY_DIR}/juce-patched/${veq2_module})

file(REMOVE_RECURSE ${veq2_work})
file(COPY ${veq2_original} DESTINATION ${veq2_work})

foreach(veq2_patch IN LISTS VEQ2_JUCE_PATCHES)
    execute_process(COMMAND ${VEQ2_PATCH_PROGRAM} --batch --forward --silent -p1
                            -d ${veq2_work}/${veq2_module} -i ${veq2_patch}
                    RESULT_VARIABLE veq2_result
                    OUTPUT_VARIABLE veq2_output
                    ERROR_VARIABLE veq2_output)
    if(NOT veq2_result EQUAL 0)
        message(FATAL_ERROR "${veq2_patch} does not apply to ${veq2_original}:\n${veq2_output}")
    endif()
endforeach()

file(GLOB_RECURSE veq2_files RELATIVE ${veq2_work}/${veq2_module} ${veq2_work}/${veq2_module}/*)
foreach(veq2_file IN LISTS veq2_files)
    if(NOT veq2_file MATCHES "\\.(orig|rej)$")
        get_filename_component(veq2_dir ${veq2_patched}/${veq2_file} DIRECTORY)
        file(MAKE_DIRECTORY ${veq2_dir})
        file(COPY_FILE ${veq2_work}/${veq2_module}/${veq2_file} ${veq2_patched}/${veq2_file} ONLY_IF_DIFFERENT)
    endif()
endforeach()
file(REMOVE_RECURSE ${veq2_work})

# The format targets list the module's sources by absolute path; point them at the copy.
foreach(veq2_kind LV2 VST3 Standalone)
    get_target_property(veq2_sources juce_audio_plugin_client_${veq2_kind} INTERFACE_SOURCES)
    list(TRANSFORM veq2_sources REPLACE "^${veq2_original}/" "${veq2_patched}/")
    set_target_properties(juce_audio_plugin_client_${veq2_kind} PROPERTIES INTERFACE_SOURCES "${veq2_sources}")
endforeach()

# A wrapper target must also find the module's headers in the copy, ahead of the originals, or
# the same header (without include guards) would come in twice.
function(veq2_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE ${CMAKE_BINARY_DIR}/juce-patched)
endfunction()
