# JUCE 7.0.5's VST3 client copies each input bus's channel mapping (with its
# std::vector) on every process() call: an allocation on the audio thread for
# every block, before the processor is even reached. JUCE 7.0.6 takes a
# reference there. Until the build moves past 7.0.5, the VST3 wrapper is
# compiled against a copy of that header with the one line fixed.
#
# The copy shadows the header for the VST3 wrapper target only, so the shared
# code must not include it too: that is so while it hosts no VST3 itself.

include(${CMAKE_CURRENT_LIST_DIR}/JuceSourceCopies.cmake)

function(varistane_fix_vst3_client_allocation plugin_target)
    set(wrapper_target ${plugin_target}_VST3)

    if(NOT TARGET ${wrapper_target} OR JUCE_VERSION VERSION_GREATER_EQUAL 7.0.6)
        return()
    endif()

    get_target_property(shared_definitions ${plugin_target} COMPILE_DEFINITIONS)
    if(shared_definitions MATCHES "JUCE_PLUGINHOST_VST3=1")
        message(FATAL_ERROR "The VST3 allocation fix shadows juce_VST3Common.h for ${wrapper_target} only; "
                            "it is unsafe once ${plugin_target} hosts VST3 plug-ins itself.")
    endif()

    set(header_path juce_audio_processors/format_types/juce_VST3Common.h)
    set(original "${JUCE_MODULES_DIR}/${header_path}")
    set(overlay_dir "${CMAKE_BINARY_DIR}/juce_overlay/vst3_client")
    set(copy "${overlay_dir}/${header_path}")

    set(faulty_line "const auto mapping = map[busIndex];")
    set(fixed_line "const auto& mapping = map[busIndex];")

    file(READ "${original}" contents)
    varistane_replace_once(contents "${original}" "${faulty_line}" "${fixed_line}"
        "check whether this JUCE still allocates in the VST3 client and remove cmake/Vst3AllocationFix.cmake if it does not.")
    varistane_write_if_changed("${copy}" "${contents}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")

    target_include_directories(${wrapper_target} BEFORE PRIVATE "${overlay_dir}")
endfunction()
