# The plug-in formats, all built from the one product processor in ZvLib.

set(VEQ2_LV2_URI "https://orvanel.com/plugins/VEQ2Processor")

# The LV2 bundle's .ttl files are written after the link by a program that loads the plug-in. Ours
# takes the framework's place (it uses a target of this name when there is one) and gives the
# instance it makes a temporary home folder, so building leaves the builder's home alone.
add_executable(juce_lv2_helper ${CMAKE_SOURCE_DIR}/scripts/tools/lv2manifest/LV2ManifestWriter.cpp)
target_link_libraries(juce_lv2_helper PRIVATE own_warnings ${CMAKE_DL_LIBS})

juce_add_plugin(VEQ2Processor
    PRODUCT_NAME "VEQ2Processor"
    PLUGIN_NAME "VEQ2 Processor"
    COMPANY_NAME "Orvanel"
    COMPANY_WEBSITE "https://orvanel.com"
    VERSION 1.0.19
    PLUGIN_MANUFACTURER_CODE Orvl
    PLUGIN_CODE Veq2
    FORMATS LV2 VST3 Standalone
    LV2URI "${VEQ2_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx EQ
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(VEQ2Processor PUBLIC
    JucePlugin_LV2URI="${VEQ2_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries(VEQ2Processor PUBLIC ZvLib)

# The framework's plug-in client sources, the wrappers' and the one every format shares, compile
# without warnings, as the framework's other sources.
set(client_sources)
foreach(client juce::juce_audio_plugin_client juce::juce_audio_plugin_client_utils)
    get_target_property(sources ${client} INTERFACE_SOURCES)
    list(APPEND client_sources ${sources})
endforeach()
set_property(SOURCE ${client_sources} APPEND PROPERTY COMPILE_OPTIONS -w)

# The plug-in formats compile JUCE's plug-in client from a copy in the build folder with every
# processor/juce-patches/*.patch applied in sorted order (patch -p1 inside the module folder).
# Framework headers that a patch changes for a wrapper alone are copied into the wrapper's folder
# of the copy first (VEQ2_JUCE_WRAPPER_HEADERS: format folder, then the header under the JUCE
# modules); that patch makes the wrapper include the copy. The headers that the module's own header
# includes (juce_CreatePluginFilter.h) only include the framework's file in the copy: the module's
# header reaches the framework's file and the copy's wrappers reach the copy's, and clang's
# #pragma once, unlike GCC's, takes two identical files as two. No patch may change those. The copy
# is made again only when the patches or those headers change.
set(VEQ2_JUCE_WRAPPER_HEADERS
    VST3 juce_audio_processors/format_types/juce_VST3Common.h)
file(GLOB VEQ2_JUCE_PATCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch)
list(SORT VEQ2_JUCE_PATCHES)

if(VEQ2_JUCE_PATCHES)
    get_target_property(juce_module_root juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client_original ${juce_module_root}/juce_audio_plugin_client)
    set(client_patched ${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client)

    file(SHA256 ${client_original}/juce_audio_plugin_client.h client_hash)
    set(patch_digest "${client_original}=${client_hash}")
    file(STRINGS ${client_original}/juce_audio_plugin_client.h module_includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    set(forwarded_headers)
    foreach(line ${module_includes})
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
        list(APPEND forwarded_headers ${header})
    endforeach()
    string(APPEND patch_digest ";forwarded=${forwarded_headers}")
    set(wrapper_headers ${VEQ2_JUCE_WRAPPER_HEADERS})
    while(wrapper_headers)
        list(POP_FRONT wrapper_headers header_folder header)
        file(SHA256 ${juce_module_root}/${header} header_hash)
        string(APPEND patch_digest ";${header_folder}/${header}=${header_hash}")
    endwhile()
    foreach(patch_file ${VEQ2_JUCE_PATCHES})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file})
        file(SHA256 ${patch_file} patch_hash)
        string(APPEND patch_digest ";${patch_file}=${patch_hash}")
    endforeach()

    set(patch_stamp ${CMAKE_BINARY_DIR}/juce-patched/stamp.txt)
    set(stamp_content "")
    if(EXISTS ${patch_stamp})
        file(READ ${patch_stamp} stamp_content)
    endif()

    if(NOT stamp_content STREQUAL patch_digest)
        find_program(PATCH_PROGRAM patch REQUIRED)
        file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/juce-patched)
        file(COPY ${client_original} DESTINATION ${CMAKE_BINARY_DIR}/juce-patched)

        set(wrapper_headers ${VEQ2_JUCE_WRAPPER_HEADERS})
        while(wrapper_headers)
            list(POP_FRONT wrapper_headers header_folder header)
            file(COPY ${juce_module_root}/${header} DESTINATION ${client_patched}/${header_folder})
        endwhile()

        foreach(header ${forwarded_headers})
            file(WRITE ${client_patched}/${header}
                 "// The framework's own file, which the module's header includes as well.\n"
                 "#include <juce_audio_plugin_client/${header}>\n")
        endforeach()

        foreach(patch_file ${VEQ2_JUCE_PATCHES})
            execute_process(COMMAND ${PATCH_PROGRAM} -p1 --batch --forward --silent -i ${patch_file}
                            WORKING_DIRECTORY ${client_patched}
                            RESULT_VARIABLE patch_result)
            if(NOT patch_result EQUAL 0)
                file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/juce-patched)
                message(FATAL_ERROR "JUCE patch does not apply: ${patch_file}")
            endif()
        endforeach()

        file(WRITE ${patch_stamp} "${patch_digest}")
    endif()

    foreach(format VST3 LV2 Standalone)
        set(wrapper juce_audio_plugin_client_${format})
        if(NOT TARGET ${wrapper})
            continue()
        endif()
        get_target_property(wrapper_sources ${wrapper} INTERFACE_SOURCES)
        set(patched_sources)
        foreach(source ${wrapper_sources})
            string(REPLACE "${client_original}/" "${client_patched}/" source "${source}")
            list(APPEND patched_sources ${source})
        endforeach()
        set_property(TARGET ${wrapper} PROPERTY INTERFACE_SOURCES ${patched_sources})
        set_property(SOURCE ${patched_sources} APPEND PROPERTY COMPILE_OPTIONS -w)
    endforeach()
endif()
