# The native window's built-in assets: the rack photograph and the four fonts, compiled into the
# Zorbel target as the ZorbelAssets namespace (source/editor/ZorbelAssets.h). The byte arrays are
# generated at build time from the files in assets/; the look-ups are source/editor/ZorbelAssets.cpp.
set(zorbel_asset_dir "${CMAKE_CURRENT_LIST_DIR}/..")
set(zorbel_asset_out "${CMAKE_CURRENT_BINARY_DIR}/zorbel_assets")

# Data name = file, in the order of the name tables.
set(zorbel_asset_entries
    "rack_jpg=${zorbel_asset_dir}/rack.jpg"
    "BricolageGrotesqueExtraBold_ttf=${zorbel_asset_dir}/BricolageGrotesqueExtraBold.ttf"
    "SpaceGroteskRegular_ttf=${zorbel_asset_dir}/SpaceGroteskRegular.ttf"
    "SpaceGroteskMedium_ttf=${zorbel_asset_dir}/SpaceGroteskMedium.ttf"
    "SpaceGroteskBold_ttf=${zorbel_asset_dir}/SpaceGroteskBold.ttf")

set(zorbel_asset_files "")
foreach(entry IN LISTS zorbel_asset_entries)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND zorbel_asset_files "${file}")
endforeach()

string(REPLACE ";" "|" zorbel_asset_argument "${zorbel_asset_entries}")
add_custom_command(
    OUTPUT "${zorbel_asset_out}/ZorbelAssetsData.h" "${zorbel_asset_out}/ZorbelAssetsData.cpp"
    COMMAND "${CMAKE_COMMAND}" "-DOUTPUT_DIR=${zorbel_asset_out}" "-DASSETS=${zorbel_asset_argument}"
            -P "${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake"
    DEPENDS ${zorbel_asset_files} "${CMAKE_CURRENT_LIST_DIR}/EmbedAssets.cmake"
    COMMENT "Embedding the native window's assets"
    VERBATIM)

target_sources(Zorbel PRIVATE "${zorbel_asset_out}/ZorbelAssetsData.cpp" "${zorbel_asset_out}/ZorbelAssetsData.h")
target_include_directories(Zorbel PUBLIC "${zorbel_asset_out}")

# The rack photograph is drawn by a program of ours, built and run only on demand:
#   cmake --build <build folder> --target zorbel_rack_jpg
# rewrites assets/rack.jpg (commit the result).
juce_add_console_app(ZorbelRackGenerator PRODUCT_NAME "zorbel_rack_generator")
set_target_properties(ZorbelRackGenerator PROPERTIES EXCLUDE_FROM_ALL TRUE)
target_sources(ZorbelRackGenerator PRIVATE "${CMAKE_CURRENT_LIST_DIR}/../generator/RackGenerator.cpp")
target_compile_definitions(ZorbelRackGenerator PRIVATE JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0)
target_link_libraries(ZorbelRackGenerator PRIVATE juce::juce_graphics juce::juce_recommended_config_flags
                                                  juce::juce_recommended_warning_flags)
add_custom_target(zorbel_rack_jpg
    COMMAND ZorbelRackGenerator "${zorbel_asset_dir}/rack.jpg"
    COMMENT "Drawing assets/rack.jpg"
    VERBATIM)
