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

# Wine's own services (services.exe, winedevice.exe, ...) are started by the first program of a
# session and inherit its standard output. Started by a test, they would hold that test's output
# pipe open until the last Wine program of the run ends: CTest would wait on the test that long,
# and a test that reads a child's output to its end would wait on itself for ever. So the server
# stays up for the whole run and the services start here, writing nowhere; the last test ends both.
execute_process(COMMAND ${WINESERVER} -p
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                RESULT_VARIABLE served)
execute_process(COMMAND ${WINE} wineboot
                INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                RESULT_VARIABLE started)
if(NOT served EQUAL 0 OR NOT started EQUAL 0)
  message(FATAL_ERROR "the prefix's Wine server or services did not start (exit ${served}, ${started})")
endif()
