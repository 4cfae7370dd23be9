# The docked strip as a layer surface of our own on a Wayland compositor: plain
# wayland-client beside the toolkit, which stays on X11. The protocol's client code
# is generated at build time from its description (the layer-shell XML from
# Debian's librust-wayland-protocols-dev, xdg-shell from wayland-protocols, whose
# popup the layer-shell description refers to).
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(KESTRANE_LAYER_SHELL_XML
    /usr/share/cargo/registry/wayland-protocols-0.29.4/wlr-protocols/unstable/wlr-layer-shell-unstable-v1.xml
    CACHE FILEPATH "The wlr-layer-shell protocol description")
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (scripts/setup installs it)")
endif()
if(NOT EXISTS ${KESTRANE_LAYER_SHELL_XML})
  message(FATAL_ERROR "no layer-shell protocol at ${KESTRANE_LAYER_SHELL_XML} (scripts/setup installs it)")
endif()

# The tests generate the virtual pointer they drive from the same directory.
set(KESTRANE_WAYLAND_GENERATED ${CMAKE_BINARY_DIR}/wayland-protocols CACHE INTERNAL "")
cmake_path(GET KESTRANE_LAYER_SHELL_XML PARENT_PATH wlr_protocols_dir)
set(KESTRANE_WLR_PROTOCOLS_DIR ${wlr_protocols_dir} CACHE INTERNAL "")
set(KESTRANE_WAYLAND_SCANNER ${WAYLAND_SCANNER} CACHE INTERNAL "")
file(MAKE_DIRECTORY ${KESTRANE_WAYLAND_GENERATED})
# Adds the client code of the protocol described in `xml` to `target`.
function(kestrane_wayland_protocol target name xml)
  set(out ${KESTRANE_WAYLAND_GENERATED})
  add_custom_command(
    OUTPUT ${out}/${name}-client.h ${out}/${name}.c
    COMMAND ${KESTRANE_WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client.h
    COMMAND ${KESTRANE_WAYLAND_SCANNER} private-code ${xml} ${out}/${name}.c
    DEPENDS ${xml} VERBATIM)
  set_source_files_properties(${out}/${name}.c PROPERTIES LANGUAGE C)
  target_sources(${target} PRIVATE ${out}/${name}-client.h ${out}/${name}.c)
  target_include_directories(${target} PRIVATE ${out})
endfunction()

add_library(platform_wayland STATIC ${CMAKE_CURRENT_LIST_DIR}/layer_strip.cpp)
kestrane_wayland_protocol(platform_wayland xdg-shell ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
kestrane_wayland_protocol(platform_wayland wlr-layer-shell ${KESTRANE_LAYER_SHELL_XML})
target_link_libraries(platform_wayland PUBLIC platform_core PRIVATE PkgConfig::WAYLAND_CLIENT)
