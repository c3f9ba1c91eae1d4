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
  camera_layer_include_folder(${folder} root)
  add_library(${target} ${kind})
  target_include_directories(${target} PUBLIC ${root} ${PROJECT_SOURCE_DIR}/include)
  camera_warnings(${target})
endfunction()

# camera_layer_include_folder(FOLDER VARIABLE)
# Sets VARIABLE to an include folder holding only FOLDER, made if need be, as camera_layer makes
# one for its layer: for code that compiles some of FOLDER's sources itself rather than linking a
# library of them (the fuzz build has no camhost, a test takes the simulated camera's EXIF code
# alone).
function(camera_layer_include_folder folder variable)
  set(root ${PROJECT_BINARY_DIR}/layer_include/${folder})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${variable} ${root} PARENT_SCOPE)
endfunction()
