# cmake -DPREFIX=<folder> -DWINE=<loader> -DWINEARCH=win32|win64 -DWINESERVER=<wineserver>
#       [-DSTOP=1] -P make_wine_prefix.cmake
# Makes a fresh Wine prefix of the build's word size for the tests, so that nothing from an earlier
# run or from the user's own prefix (registry, temporary folder, a mutex held by a stray process)
# is seen. With STOP, ends the prefix's Wine server and every process still running in it instead.
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} ${WINEARCH})
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko: nothing here needs them, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
execute_process(COMMAND ${WINESERVER} -k ERROR_QUIET OUTPUT_QUIET)
if(STOP)
  return()
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE booted OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINESERVER} -w)
if(NOT booted EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX} (exit ${booted})")
endif()
