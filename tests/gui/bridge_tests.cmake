# GUI tests of the native bridge (included by this folder's CMakeLists.txt).
#
# The default package embedded in qob.exe: its window opens, paints and,
# with --autoclose, closes itself; the exit code is 1 when it never painted,
# and any script error would show a message box, which fails the test.
qob_wine_test(NAME gui.bridge.demo COMMAND $<TARGET_FILE:qob> --autoclose TIMEOUT 30)
