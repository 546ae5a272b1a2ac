# GUI tests of the native bridge (included by this folder's CMakeLists.txt).
#
# The default package embedded in qob.exe (the notes application): its main
# form opens, paints and, with --autoclose, closes itself, saving into the
# prefix's application-data folder; a main form that never painted, like any
# script error, shows a message box, which fails the test.
qob_wine_test(NAME gui.bridge.demo COMMAND $<TARGET_FILE:qob> --autoclose TIMEOUT 30)
