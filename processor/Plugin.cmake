# The plug-in formats, all built from the one product processor in ZvLib.

include(${CMAKE_CURRENT_LIST_DIR}/JucePatches.cmake)

set(VEQ2_LV2_URI "https://orvanel.com/plugins/VEQ2Processor")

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

foreach(kind LV2 VST3 Standalone)
    if(TARGET VEQ2Processor_${kind})
        veq2_use_patched_juce(VEQ2Processor_${kind})
    endif()
endforeach()

if(VEQ2_SANITIZE STREQUAL "address")
    # Hosts such as jalv hand the LV2 client event sequences aligned to 4 bytes only, and the
    # client reads the events in place; only that alignment check is left out there.
    set_source_files_properties(${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=alignment)
endif()
