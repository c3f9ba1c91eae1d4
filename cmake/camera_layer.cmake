# camera_layer(TARGET FOLDER [OBJECT])
# One layer of the plug-in as a library of its own (static, or OBJECT for code that must land in
# the plug-in whatever references it). Its headers are included as "<folder>/<name>.h", and only
# by the layer itself and by what links it: each layer gets an include folder of its own in the
# build tree, holding nothing but a link to its source folder. The host interfaces (include/) are
# everyone's. A folder may be nested (host/import: included as "host/import/<name>.h").
function(camera_layer target folder)
  set(kind STATIC)
  if(ARGN STREQUAL "OBJECT")
    set(kind OBJECT)
  endif()
  set(root ${PROJECT_BINARY_DIR}/layer_include/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} ${kind})
  target_include_directories(${target} PUBLIC ${root} ${PROJECT_SOURCE_DIR}/include)
  camera_warnings(${target})
endfunction()
