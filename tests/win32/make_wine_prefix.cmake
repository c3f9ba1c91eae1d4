# cmake -DPREFIX=<folder> -DWINEBOOT=<wineboot> -DWINESERVER=<wineserver> [-DSTOP=1]
#       -P make_wine_prefix.cmake
# Makes a fresh 32-bit Wine prefix for the tests, so that nothing from an earlier run or from the
# user's own prefix (registry, temporary folder, a mutex held by a stray process) is seen. With
# STOP, ends the prefix's Wine server and every process still running in it instead.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} win32)
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko: nothing here needs them, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET OUTPUT_QUIET)
if(STOP)
  return()
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINESERVER} -w)
if(NOT booted EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX} (exit ${booted})")
endif()
