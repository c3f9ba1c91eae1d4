# cmake -DHOST=<program> [-DEMULATOR=<wine>] -DPLUGIN=<plug-in> [-DCOMPANIONS=<file>|<file>...]
#       -DMODULE=<e300.dll>
#       -DPLANTED=<planted e300.dll> -DWORK=<folder> -DSEARCH_VARIABLE=<name> -P module_search.cmake
# A host in a folder of its own loads the plug-in by its full path, with a library named like the
# camera module planted in its current folder, which is also on its library search path
# (SEARCH_VARIABLE). COMPANIONS are the files that ship beside the plug-in. The plug-in must use the module beside it, or none, and never load the
# planted one. Where the host runs natively it runs in a mount namespace of its own, with a fresh
# camera lock folder over the user's, so the user's real camera lock is never touched.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
set(installed ${WORK}/installed)  # the plug-in with its camera module beside it
set(alone ${WORK}/alone)          # the plug-in with no module beside it
set(current ${WORK}/current)      # the host's current folder, with the planted module
set(card ${WORK}/card)
file(MAKE_DIRECTORY ${installed} ${alone} ${current} ${card})
get_filename_component(pluginName ${PLUGIN} NAME)
string(REPLACE "|" ";" companions "${COMPANIONS}")
file(COPY ${PLUGIN} ${companions} ${MODULE} DESTINATION ${installed})
file(COPY ${PLUGIN} ${companions} DESTINATION ${alone})
file(COPY_FILE ${PLANTED} ${current}/e300.dll)
file(WRITE ${card}/DSC_0001.JPG "listed by name")
file(WRITE ${card}/DSC_0002.JPG "listed by name")
set(mark ${current}/planted-module-loaded)

if(EMULATOR)
  string(REPLACE "/" "\\" card "Z:${card}")
endif()
set(ENV{SIMCAM_CARD} ${card})
set(ENV{${SEARCH_VARIABLE}} .)
# This host, unlike every other test's, really unloads the simulated camera when the plug-in lets
# it go; the simulator keeps its one instance for the life of the process on purpose (a host may
# close the module from its own static destructors), so under LeakSanitizer that instance would be
# reported. The plug-in's own leaks are checked by the suites that keep the module loaded.
if(DEFINED ENV{ASAN_OPTIONS})
  set(ENV{ASAN_OPTIONS} "$ENV{ASAN_OPTIONS}:detect_leaks=0")
endif()

set(run)
if(EMULATOR)
  set(run ${EMULATOR})
else()
  execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND getent passwd ${user} OUTPUT_VARIABLE entry
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 5 home)
  set(lockFolder ${home}/.camera-plugin)
  set(namespace unshare --mount)
  if(NOT user EQUAL 0)
    list(APPEND namespace --map-root-user)
  endif()
  set(run ${namespace} sh -c
      "mkdir -p -m 0700 \"$0\" && mount -t tmpfs -o mode=0700 tmpfs \"$0\" && exec \"$@\""
      ${lockFolder})
endif()

# HostSees(PLUGIN_FOLDER EXPECTED_STATUS EXPECTED_OUTPUT)
function(host_sees folder status output)
  set(plugin ${folder}/${pluginName})
  if(EMULATOR)
    string(REPLACE "/" "\\" plugin "Z:${plugin}")
  endif()
  execute_process(COMMAND ${run} ${HOST} ${plugin} WORKING_DIRECTORY ${current}
                  RESULT_VARIABLE got OUTPUT_VARIABLE said ERROR_VARIABLE complained)
  string(STRIP "${said}" said)
  if(EXISTS ${mark})
    message(FATAL_ERROR "the planted module in the host's current folder was loaded "
                        "(plug-in in ${folder}; host said: ${said} ${complained})")
  endif()
  if(NOT got STREQUAL status OR NOT said STREQUAL output)
    message(FATAL_ERROR "plug-in in ${folder}: the host ended with ${got} saying \"${said}\" "
                        "${complained}; expected ${status} and \"${output}\"")
  endif()
  message(STATUS "plug-in in ${folder}: ${said}")
endfunction()

host_sees(${installed} 0 "2 pictures")
host_sees(${alone} 1 "no camera")
