# Embedded artwork and fonts. The order here is the order of
# BinaryData::namedResourceList, which the editor kit relies on.
set(VARISTANE_RESOURCE_FILES
    background.png
    background@2x.png
    info_button.png
    info_button@2x.png
    logo.png
    logo@2x.png
    Inter-Regular.ttf
    Inter-Medium.ttf
    HelveticaNowText-Regular.ttf
    HelveticaNowText-Bold.ttf)

list(TRANSFORM VARISTANE_RESOURCE_FILES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/resources/")

juce_add_binary_data(VaristaneBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${VARISTANE_RESOURCE_FILES})

set_target_properties(VaristaneBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE regenerates the resource code only when its list of inputs changes, not
# when an input's contents do; a reconfigure rewrites that list, so make every
# resource file a configure dependency.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VARISTANE_RESOURCE_FILES})
